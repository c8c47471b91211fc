/*
 * Talks to a humidity generator over a serial port, one command and one answer at a time.
 * setDewPoint() and readBack() both go through send(), which clears old input and writes the
 * command, and then awaitReply(), which polls for lines and lets a function from the caller judge
 * each one. A port that vanishes is closed and marked lost, and exchanges then fail until open()
 * succeeds again. Failures come back as fault texts in the reply.
 */
#include "reference/generator.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace kaldra {

namespace {

// Matched as prefixes, so "ERR 5" and "error" both count as refusals.
constexpr const char* REFUSAL_WORDS[] = {"ERR", "NAK"};

GeneratorReply fault(std::string text) {
    return {false, std::nullopt, std::move(text)};
}

QString trimmedLine(const std::string& line) {
    // Latin-1 turns every byte into one character, so noise on the line cannot fail to decode.
    return QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())).trimmed();
}

}  // namespace

bool isGeneratorRefusal(const std::string& line) {
    const QString text = trimmedLine(line);
    return std::any_of(std::begin(REFUSAL_WORDS), std::end(REFUSAL_WORDS), [&](const char* word) {
        return text.startsWith(QLatin1String(word), Qt::CaseInsensitive);
    });
}

Generator::Generator(SerialDevice& device, PauseService& clock, GeneratorSettings settings)
    : device_(device),
      clock_(clock),
      settings_(std::move(settings)),
      queryPattern_(QString::fromStdString(settings_.queryPattern)) {}

Generator::~Generator() {
    close();
}

bool Generator::open() {
    close();
    if (settings_.kind == GeneratorKind::Manual || settings_.port.empty()) return false;
    if (!device_.open(settings_.port)) return false;
    if (!device_.configureRawLine(settings_.baud)) {
        device_.close();
        return false;
    }
    // The only place the mark is cleared: a failed attempt to open leaves a lost port lost.
    lost_ = false;
    return true;
}

void Generator::close() {
    if (device_.isOpen()) device_.close();
}

GeneratorReply Generator::setDewPoint(double dewPointC) {
    // send() returns a reply only when something went wrong; nothing means the whole command was
    // written.
    if (const auto refused = send(generatorSetCommandFor(settings_.setCommand, dewPointC)))
        return *refused;
    // With no reply configured, ok means only that the command was sent.
    if (settings_.setReply.empty()) return {true, std::nullopt, {}};
    const QString acknowledgement = QString::fromStdString(settings_.setReply);
    return awaitReply([&](const std::string& line) -> std::optional<GeneratorReply> {
        // The whole line has to match, apart from case and outer spaces: for "OK", " ok " passes
        // and "OK 1" does not. Tested before the refusal words, so a configured reply that begins
        // with one of them still counts as success.
        if (trimmedLine(line).compare(acknowledgement, Qt::CaseInsensitive) == 0)
            return GeneratorReply{true, std::nullopt, {}};
        if (isGeneratorRefusal(line))
            return fault(GENERATOR_REFUSED_SET_TEXT + trimmedLine(line).toStdString());
        return std::nullopt;
    });
}

GeneratorReply Generator::readBack() {
    if (!canReadBack()) return fault(GENERATOR_CANNOT_BE_ASKED_TEXT);
    if (const auto refused = send(settings_.queryCommand)) return *refused;
    return awaitReply([&](const std::string& line) -> std::optional<GeneratorReply> {
        const ReferenceReading reading = parseReferenceLine(line, queryPattern_);
        if (reading.dewPointC) return GeneratorReply{true, reading.dewPointC, {}};
        // A line merely without a dew point may be an echo or a refusal and is looked at further;
        // any other fault ends the wait at once.
        if (reading.fault != NO_DEW_POINT_TEXT)
            return fault(GENERATOR_UNREADABLE_TEXT + reading.fault);
        if (isGeneratorRefusal(line))
            return fault(GENERATOR_REFUSED_QUERY_TEXT + trimmedLine(line).toStdString());
        return std::nullopt;
    });
}

std::optional<GeneratorReply> Generator::cannotExchange() const {
    // Tested first: portGone() also closes the device, so the other order would report a lost port
    // as merely not open.
    if (lost_) return fault(GENERATOR_PORT_GONE_TEXT);
    if (!device_.isOpen()) return fault(GENERATOR_NOT_OPEN_TEXT);
    return std::nullopt;
}

// Whatever waited on the line answers no question of ours: it is dropped
// before the command goes out, so it cannot pass for the reply.
std::optional<GeneratorReply> Generator::send(const std::string& command) {
    if (const auto cannot = cannotExchange()) return cannot;
    device_.purgeInput();
    // A new splitter forgets half a line left from the last exchange, which would otherwise be
    // joined to the start of this reply.
    splitter_ = ReferenceLineSplitter();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(command.data());
    if (device_.write(bytes, command.size()) == static_cast<long>(command.size()))
        return std::nullopt;
    if (device_.vanished()) return portGone();
    return fault(GENERATOR_NOT_SENT_TEXT);
}

GeneratorReply Generator::awaitReply(const LineMeaning& meaning) {
    const auto timeoutUs =
        static_cast<std::int64_t>(std::llround(settings_.replyTimeoutSeconds * 1e6));
    const std::int64_t deadlineUs = clock_.nowUs() + timeoutUs;
    for (;;) {
        // Waiting lines are judged before the port and the deadline are checked, so a reply that
        // arrived just before either event still counts, and even a time-out of zero gets one
        // look.
        for (const ReferenceLine& line : takeWaitingLines(device_, splitter_)) {
            if (line.tooLong) continue;
            if (std::optional<GeneratorReply> reply = meaning(line.text)) return *reply;
        }
        if (device_.vanished()) return portGone();
        const std::int64_t nowUs = clock_.nowUs();
        if (nowUs >= deadlineUs) return fault(GENERATOR_NO_REPLY_TEXT);
        // Pauses 10 ms, or less near the end: with 4 ms left it wakes at the deadline, looks once
        // more and then gives up.
        clock_.pauseUntil(std::min(nowUs + GENERATOR_POLL_MS * 1000, deadlineUs));
    }
}

GeneratorReply Generator::portGone() {
    lost_ = true;
    device_.close();
    return fault(GENERATOR_PORT_GONE_TEXT);
}

}  // namespace kaldra
