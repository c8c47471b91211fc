/*
 * Plays a serial line in virtual time: each byte written is handed to the peer at once, and its
 * answer is queued in incoming_ with the moment each byte arrives. Nothing here moves the clock;
 * the queue stays sorted by arrival time, and reading takes from its front what is due by now.
 * Bytes the peer sends unasked are fetched only when the waiting bytes are counted. A pull of the
 * adapter is likewise noticed late, by the first call that goes through pulled() once its moment
 * has come.
 */
#include "sim/simulated_port.h"

#include <algorithm>

#include "sim/line_timing.h"

namespace kaldra::sim {

SimulatedPort::SimulatedPort(VirtualClock& clock) : clock_(clock) {}

SimulatedPort::SimulatedPort(VirtualClock& clock, const std::string& devicePath, LinePeer& peer)
    : clock_(clock) {
    attach(devicePath, {&peer, false, false});
}

void SimulatedPort::attach(const std::string& devicePath, Behaviour behaviour) {
    // Replaces what was attached under this path; a port already open keeps the peer it took in
    // open().
    ports_[devicePath] = behaviour;
}

bool SimulatedPort::open(const std::string& devicePath) {
    close();
    const auto port = ports_.find(devicePath);
    if (port == ports_.end() || port->second.openFails) {
        events_.push_back("open-failed " + devicePath);
        return false;
    }
    open_ = true;
    unplugged_ = false;
    // An unplug moment set before opening is dropped, so unplugAt() has to follow open().
    unplugAtUs_.reset();
    openPath_ = devicePath;
    peer_ = port->second.peer;
    incoming_.clear();
    lineBusyUntilUs_ = clock_.nowUs();
    unpromptedUpToUs_ = clock_.nowUs();
    events_.push_back("open " + devicePath);
    return true;
}

bool SimulatedPort::configureLine() {
    return open_ && !ports_[openPath_].configureFails;
}

long SimulatedPort::write(const std::uint8_t* data, std::size_t count) {
    if (!open_ || pulled()) return -1;
    for (std::size_t i = 0; i < count; ++i) {
        written_.push_back({clock_.nowUs(), data[i]});
        deliver(data[i]);
    }
    return static_cast<long>(count);
}

void SimulatedPort::deliver(std::uint8_t byte) {
    if (peer_ == nullptr) return;
    const std::vector<std::uint8_t> reply = peer_->receive(byte, clock_.nowUs());
    const ReplyPacing pacing = peer_->replyPacing();
    // An answer queues behind one still on the line.
    const std::int64_t startUs = std::max(clock_.nowUs(), lineBusyUntilUs_);
    for (std::size_t i = 0; i < reply.size(); ++i)
        incoming_.push_back({startUs + replyByteArrivalUs(i, pacing), reply[i]});
    // With the last byte due at 9000 us and a write at 5000 us, the next answer is timed from 9000
    // us, which also keeps incoming_ sorted.
    if (!reply.empty()) lineBusyUntilUs_ = startUs + replyByteArrivalUs(reply.size() - 1, pacing);
}

bool SimulatedPort::waitTransmitEmpty() {
    return open_ && !pulled();
}

bool SimulatedPort::flush() {
    return open_ && !pulled();
}

void SimulatedPort::takeUnprompted() {
    if (peer_ == nullptr) return;
    const std::int64_t now = clock_.nowUs();
    for (auto byte = peer_->unpromptedAfter(unpromptedUpToUs_); byte && byte->timeUs <= now;
         byte = peer_->unpromptedAfter(byte->timeUs)) {
        // A byte goes behind answers of the same moment and ahead of those still under way.
        const auto later = std::upper_bound(
            incoming_.begin(), incoming_.end(), byte->timeUs,
            [](std::int64_t timeUs, const Arrival& a) { return timeUs < a.timeUs; });
        incoming_.insert(later, {byte->timeUs, byte->value});
    }
    // The next look resumes here; without this step the same bytes would be queued again.
    unpromptedUpToUs_ = now;
}

std::size_t SimulatedPort::bytesWaiting() {
    if (pulled()) return 0;
    takeUnprompted();
    const std::int64_t now = clock_.nowUs();
    return static_cast<std::size_t>(std::count_if(
        incoming_.begin(), incoming_.end(), [now](const Arrival& a) { return a.timeUs <= now; }));
}

// Gives 0 when nothing has arrived yet, -1 when the port is closed or pulled out.
long SimulatedPort::read(std::uint8_t* data, std::size_t count) {
    if (!open_ || pulled()) return -1;
    const std::size_t taken = std::min(count, bytesWaiting());
    for (std::size_t i = 0; i < taken; ++i) {
        data[i] = incoming_.front().value;
        incoming_.pop_front();
    }
    return static_cast<long>(taken);
}

// Drops only what has arrived; the rest of an answer still under way turns up later.
void SimulatedPort::purgeInput() {
    const std::size_t arrived = bytesWaiting();
    incoming_.erase(incoming_.begin(), incoming_.begin() + static_cast<long>(arrived));
}

void SimulatedPort::unplug() {
    unplugAt(clock_.nowUs());
}

void SimulatedPort::unplugAt(std::int64_t timeUs) {
    unplugAtUs_ = timeUs;
}

// open_ stays true after a pull until close(), which is how vanished() tells a lost adapter from a
// closed port.
bool SimulatedPort::pulled() {
    if (!unplugged_ && open_ && unplugAtUs_ && clock_.nowUs() >= *unplugAtUs_) {
        events_.push_back("unplug " + openPath_);
        unplugged_ = true;
        incoming_.clear();
        ports_.erase(openPath_);
    }
    return unplugged_;
}

bool SimulatedPort::vanished() {
    return open_ && pulled();
}

void SimulatedPort::close() {
    if (!open_) return;
    events_.push_back("close " + openPath_);
    open_ = false;
    peer_ = nullptr;
    incoming_.clear();
}

std::vector<std::uint8_t> SimulatedPort::writtenValues() const {
    std::vector<std::uint8_t> values;
    for (const WrittenByte& byte : written_) values.push_back(byte.value);
    return values;
}

std::size_t SimulatedPort::bytesInFlight() const {
    const std::int64_t now = clock_.nowUs();
    return static_cast<std::size_t>(std::count_if(
        incoming_.begin(), incoming_.end(), [now](const Arrival& a) { return a.timeUs > now; }));
}

}  // namespace kaldra::sim
