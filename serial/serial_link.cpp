/*
 * Runs the exchanges on one device and keeps LineActivity in step with what the device reports.
 * Receives, discards and both waits first go through look(), which records the waiting count and
 * the time, so a later quiet wait can measure from the last arrival. The waits poll: look, check
 * for a lost port, compare the clock, then sleep until the nearest moment that matters. They take
 * no bytes; receiveBytes does that afterwards.
 */
#include "serial/serial_link.h"

#include <algorithm>

#include "serial/port_entry.h"

namespace kaldra {

SerialLink::SerialLink(SerialDevice& device, PauseService& pauses)
    : device_(device), pauses_(pauses) {}

bool SerialLink::openPort(const std::string& entry) {
    if (!device_.open(devicePathFor(entry))) return false;
    // A port whose line cannot be configured stays open; the search closes it.
    const bool configured = device_.configureLine();
    // Quiet time counts from here, so the settling pause below already forms part of it.
    activity_.restart(pauses_.nowUs());
    // Adapters need a moment after opening before the first byte goes out.
    pauses_.pause(OPEN_SETTLE_MS);
    return configured;
}

bool SerialLink::isOpen() const {
    return device_.isOpen();
}

bool SerialLink::portInUse() const {
    // The device's answer describes a failed open, so it is ignored while a port is open.
    return !device_.isOpen() && device_.inUse();
}

bool SerialLink::sendBlock(std::size_t count) {
    count = std::min(count, sendBuffer.size());
    if (device_.write(sendBuffer.data(), count) < 0) return false;
    return device_.waitTransmitEmpty();
}

int SerialLink::receiveBytes(std::size_t maxCount) {
    const std::size_t waiting = look();
    if (waiting == 0) {
        device_.purgeInput();
        bytesRead = 0;
        return 0;
    }
    // Never past the end of the buffer, whatever a caller asks for.
    const std::size_t wanted = std::min({maxCount, waiting, receiveBuffer.size()});
    const long taken = device_.read(receiveBuffer.data(), wanted);
    bytesRead = taken > 0 ? static_cast<std::uint32_t>(taken) : 0;
    // wanted is at most waiting, so this cannot go below zero. With 10 waiting and 4 taken, 6
    // remain, and a later look that finds 7 counts as a new arrival.
    activity_.taken(waiting - bytesRead);
    // Bytes were waiting, so the answer counts as received even if the read failed.
    return 1;
}

void SerialLink::sendCommandByte(std::uint8_t value, int pauseMs) {
    sendBuffer[0] = value;
    const long written = device_.write(sendBuffer.data(), 1);
    bytesWritten = written > 0 ? static_cast<std::uint32_t>(written) : 0;
    // Flushing first makes the pause run from the byte's departure, not from its hand-over to the
    // driver.
    device_.flush();
    if (pauseMs > 0 && !lost()) pauses_.pause(pauseMs);
}

void SerialLink::discardInput() {
    // What is thrown away has still arrived: it counts against a quiet line.
    look();
    device_.purgeInput();
    activity_.taken(0);
}

void SerialLink::closePort() {
    if (device_.isOpen()) device_.close();
}

bool SerialLink::lost() {
    return device_.isOpen() && device_.vanished();
}

std::size_t SerialLink::look() {
    const std::size_t waiting = device_.bytesWaiting();
    activity_.look(waiting, pauses_.nowUs());
    return waiting;
}

AwaitResult SerialLink::awaitBytes(std::size_t count, std::int64_t deadlineUs,
                                   const std::function<void(std::size_t)>& onWaiting) {
    const std::int64_t sliceUs = std::int64_t{WAIT_SLICE_MS} * 1000;
    while (true) {
        const std::size_t waiting = look();
        // Checked before the count, so a port that went away is reported as Lost even when enough
        // bytes were seen.
        if (lost()) return AwaitResult::Lost;
        if (onWaiting) onWaiting(waiting);
        // Read after the callback, so time spent there counts towards the deadline.
        const std::int64_t now = pauses_.nowUs();
        const bool whole = waiting >= count;
        if (whole && timing == WaitTiming::ReplyDriven) return AwaitResult::Arrived;
        if (now >= deadlineUs) return whole ? AwaitResult::Arrived : AwaitResult::TimedOut;
        pauses_.pauseUntil(std::min(deadlineUs, now + sliceUs));
    }
}

QuietResult SerialLink::awaitQuietLine(int quietMs, std::int64_t deadlineUs) {
    if (timing == WaitTiming::Fixed) return QuietResult::Quiet;
    const std::int64_t quietUs = std::int64_t{quietMs} * 1000;
    const std::int64_t sliceUs = std::int64_t{WAIT_SLICE_MS} * 1000;
    while (true) {
        look();
        if (lost()) return QuietResult::Lost;
        const std::int64_t now = pauses_.nowUs();
        // Recomputed each turn, as a new byte moves it: an arrival at 1,000,000 with quietMs 20
        // gives 1,020,000.
        const std::int64_t quietAtUs = activity_.lastArrivalUs() + quietUs;
        // Tested before the deadline, so a line that has become quiet counts as Quiet even when
        // the deadline has passed too.
        if (now >= quietAtUs) return QuietResult::Quiet;
        if (now >= deadlineUs) return QuietResult::Busy;
        pauses_.pauseUntil(std::min({quietAtUs, deadlineUs, now + sliceUs}));
    }
}

}  // namespace kaldra
