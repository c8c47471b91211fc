/*
 * Runs the reference's serial line without waiting, turning what has arrived since the last call
 * into events. open() resets the state of both protocols; after that each poll() takes lines,
 * looks for a vanished port, and then either sends a due query or watches for silence. Once the
 * port is lost, poll() gives nothing until open() succeeds again.
 */
#include "reference/reference_instrument.h"

#include <utility>

namespace kaldra {

ReferenceInstrument::ReferenceInstrument(SerialDevice& device, PauseService& clock,
                                         ReferenceSettings settings)
    : device_(device),
      clock_(clock),
      settings_(std::move(settings)),
      pattern_(QString::fromStdString(settings_.pattern)) {}

ReferenceInstrument::~ReferenceInstrument() {
    // The device is only referred to and outlives this object, so its port has to be closed here.
    close();
}

bool ReferenceInstrument::open() {
    close();
    if (!device_.open(settings_.port)) return false;
    if (!device_.configureRawLine(settings_.baud)) {
        device_.close();
        return false;
    }
    // Whatever waited on the line belongs to nobody's question.
    device_.purgeInput();
    // A fresh splitter drops half a line left from an earlier session, which would otherwise be
    // joined to the first new one.
    splitter_ = ReferenceLineSplitter();
    lost_ = false;
    const std::int64_t nowUs = clock_.nowUs();
    // The first query is due at once, so the first poll() sends it.
    nextQueryUs_ = nowUs;
    awaitingReply_ = false;
    replied_ = false;
    // Silence is counted from the opening, as no line has come yet.
    lastLineUs_ = nowUs;
    silenceReported_ = false;
    return true;
}

void ReferenceInstrument::close() {
    if (device_.isOpen()) device_.close();
}

std::vector<ReferenceEvent> ReferenceInstrument::poll() {
    std::vector<ReferenceEvent> events;
    if (lost_ || !device_.isOpen()) return events;
    const std::int64_t nowUs = clock_.nowUs();
    // Lines come first, so those readable before the port vanished are still delivered, and an
    // answer that arrives just as the next query is due is not called missing.
    takeLines(nowUs, events);
    if (device_.vanished()) {
        noteLost(nowUs, events);
        return events;
    }
    if (settings_.protocol == ReferenceProtocol::Query)
        query(nowUs, events);
    else
        watchSilence(nowUs, events);
    return events;
}

void ReferenceInstrument::takeLines(std::int64_t nowUs, std::vector<ReferenceEvent>& events) {
    for (const ReferenceLine& line : takeWaitingLines(device_, splitter_)) {
        // Any line counts as an answer and ends a silence, even one that is too long or holds no
        // dew point; such a line is reported as its own fault.
        replied_ = true;
        lastLineUs_ = nowUs;
        silenceReported_ = false;
        if (line.tooLong) {
            events.push_back({nowUs, std::nullopt, LINE_TOO_LONG_TEXT});
            continue;
        }
        const ReferenceReading reading = parseReferenceLine(line.text, pattern_);
        events.push_back({nowUs, reading.dewPointC, reading.fault});
    }
}

// A query unanswered by the time the next is due is a missed reply; the
// next goes out all the same, so the instrument is asked again each second.
void ReferenceInstrument::query(std::int64_t nowUs, std::vector<ReferenceEvent>& events) {
    if (nowUs < nextQueryUs_) return;
    if (awaitingReply_ && !replied_)
        events.push_back({nowUs, std::nullopt, REFERENCE_NO_REPLY_TEXT});
    // A caller that was held up does not get a burst of queries after.
    nextQueryUs_ += REFERENCE_QUERY_INTERVAL_US;
    // A query due at 1.0 s and sent at 1.1 s puts the next at 2.0 s, keeping the rhythm. Sent at
    // 3.5 s, 2.0 s is already past, so the next is due at 4.5 s.
    if (nextQueryUs_ <= nowUs) nextQueryUs_ = nowUs + REFERENCE_QUERY_INTERVAL_US;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(settings_.command.data());
    const long written = device_.write(bytes, settings_.command.size());
    awaitingReply_ = true;
    replied_ = false;
    // A short write on a port that is still there raises no event here; if no line follows, it
    // shows as a missing reply when the next query is due.
    if (written != static_cast<long>(settings_.command.size()) && device_.vanished())
        noteLost(nowUs, events);
}

void ReferenceInstrument::watchSilence(std::int64_t nowUs, std::vector<ReferenceEvent>& events) {
    // A silence is told once, and only after more than the full 5 s; the next line arms the report
    // again.
    if (silenceReported_ || nowUs - lastLineUs_ <= REFERENCE_SILENCE_US) return;
    events.push_back({nowUs, std::nullopt, REFERENCE_SILENT_TEXT});
    silenceReported_ = true;
}

void ReferenceInstrument::noteLost(std::int64_t nowUs, std::vector<ReferenceEvent>& events) {
    // Set so that later polls return early and the loss is reported only once.
    lost_ = true;
    events.push_back({nowUs, std::nullopt, REFERENCE_PORT_GONE_TEXT});
    device_.close();
}

}  // namespace kaldra
