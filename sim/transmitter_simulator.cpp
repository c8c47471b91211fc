/*
 * Plays the device side of the line one byte at a time. receive() passes each byte to the handler
 * for the current phase_, and the handler returns the bytes to send back, empty for silence. A 00,
 * a mark and a letter lead to run(); a write command switches to the data phase, where bytes go
 * straight into state_ until the block is full. A byte outside a frame is tried as a handshake
 * query. Time comes in through nowUs alone, so gaps are judged when the next byte arrives, not by
 * a timer.
 */
#include "sim/transmitter_simulator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/plausible_transmitter.h"
#include "transmitter/measurement_reply.h"

namespace kaldra::sim {

TransmitterSimulator::TransmitterSimulator(SimulatorState state, SimulatorFaults faults,
                                           TransmitterPacing pacing)
    : state_(std::move(state)), faults_(faults), pacing_(pacing) {}

// Describes the answer to the byte last received, so it has to be asked after receive() and before
// the next byte. 35 ms a byte becomes 35,000 us.
ReplyPacing TransmitterSimulator::replyPacing() const {
    if (lastReplyFromInterface_) return {};
    return {std::int64_t{pacing_.replyDelayMs} * 1000, std::int64_t{pacing_.replyByteMs} * 1000};
}

std::optional<UnpromptedByte> TransmitterSimulator::unpromptedAfter(std::int64_t afterUs) const {
    if (!faults_.chatter) return std::nullopt;
    // The next multiple of the interval strictly after the moment given: 12,000 us gives 15,000,
    // and 15,000 gives 20,000. A caller passing back the last byte's moment therefore never gets
    // the same byte twice.
    return UnpromptedByte{(afterUs / CHATTER_INTERVAL_US + 1) * CHATTER_INTERVAL_US, CHATTER_BYTE};
}

void TransmitterSimulator::powerCycle() {
    if (phase_ == Phase::Data) ++abandonedWrites_;
    phase_ = Phase::Idle;
    measuring_ = false;
}

std::size_t TransmitterSimulator::commandCount(std::uint8_t letter) const {
    const auto found = commands_.find(letter);
    return found == commands_.end() ? 0 : found->second;
}

std::size_t TransmitterSimulator::handshakeCount(std::uint8_t query) const {
    const auto found = handshakes_.find(query);
    return found == handshakes_.end() ? 0 : found->second;
}

std::vector<std::uint8_t> TransmitterSimulator::receive(std::uint8_t byte, std::int64_t nowUs) {
    received_.push_back(byte);
    // Cleared for each byte; handshakeReply() sets it again when the byte is a query of the
    // Interface.
    lastReplyFromInterface_ = false;
    std::vector<std::uint8_t> reply;
    // Checked before the byte is handled, so a late byte is taken as the first of something new. A
    // gap of exactly the limit still belongs to the frame. The data phase has its own, longer
    // limit in data().
    if ((phase_ == Phase::FrameStarted || phase_ == Phase::FrameMarked) &&
        nowUs - lastFrameByteUs_ > FRAME_GAP_LIMIT_US)
        phase_ = Phase::Idle;
    lastFrameByteUs_ = nowUs;
    switch (phase_) {
        case Phase::Idle:
            reply = idle(byte);
            break;
        case Phase::FrameStarted:
            reply = frameStarted(byte);
            break;
        case Phase::FrameMarked:
            reply = frameMarked(byte, nowUs);
            break;
        case Phase::Data:
            reply = data(byte, nowUs);
            break;
    }
    sentBytes_ += reply.size();
    return reply;
}

std::vector<std::uint8_t> TransmitterSimulator::idle(std::uint8_t byte) {
    if (byte == FRAME_START) {
        phase_ = Phase::FrameStarted;
        return {};
    }
    return handshakeReply(byte);
}

std::vector<std::uint8_t> TransmitterSimulator::frameStarted(std::uint8_t byte) {
    if (byte == FRAME_MARK) {
        phase_ = Phase::FrameMarked;
        return {};
    }
    // A repeated 00 still starts a frame; anything else was not one.
    if (byte == FRAME_START) return {};
    phase_ = Phase::Idle;
    // The byte that broke the frame may be a handshake query itself, so 00 followed by a query
    // still gets its answer.
    return idle(byte);
}

std::vector<std::uint8_t> TransmitterSimulator::frameMarked(std::uint8_t byte, std::int64_t nowUs) {
    // Back to idle before the command runs: startData() sets the data phase, and a reset after
    // run() would lose the block.
    phase_ = Phase::Idle;
    const DeviceCommand* command = findDeviceCommand(byte);
    if (command == nullptr) {
        ++unknownCommands_;
        return {};
    }
    ++commands_[byte];
    return run(*command, nowUs);
}

std::vector<std::uint8_t> TransmitterSimulator::data(std::uint8_t byte, std::int64_t nowUs) {
    if (nowUs - lastDataUs_ > DATA_GAP_LIMIT_US) {
        // The PC gave up half-way; what arrived stays stored, as in EEPROM.
        ++abandonedWrites_;
        phase_ = Phase::Idle;
        return idle(byte);
    }
    // With a 20 ms gap and no lateness, bytes at 100 and 110 ms give max(110, 120) = 120, later
    // than now: a violation. With 15 ms lateness the first counts as 85, the second as max(95,
    // 105) = 105, which is accepted.
    lastDataUs_ = dataArrivalUs(nowUs);
    if (lastDataUs_ > nowUs) {
        ++pacingViolations_;
        byte ^= TOO_SOON_MASK;
        // The next gap counts from the real moment, not from the future one that showed the
        // violation.
        lastDataUs_ = nowUs;
    }
    dataTarget()[dataIndex_++] = byte;
    ++dataBytes_;
    if (dataIndex_ == dataLength_) {
        phase_ = Phase::Idle;
        ++completedWrites_;
    }
    // Called after the phase and counters are up to date, for corrupted bytes too.
    if (storedHandler_) storedHandler_(state_);
    return {};
}

// The earliest moment this data byte can have arrived if it kept the gap to
// the one before; later than now when it cannot have.
std::int64_t TransmitterSimulator::dataArrivalUs(std::int64_t nowUs) const {
    const std::int64_t earliestUs = nowUs - arrivalLatenessUs_;
    // The first byte has no data byte before it, so the pause after the command letter is not held
    // to the write gap.
    if (dataIndex_ == 0) return earliestUs;
    const std::int64_t minGapUs = std::int64_t{pacing_.minWriteGapMs} * 1000;
    return std::max(earliestUs, lastDataUs_ + minGapUs);
}

std::vector<std::uint8_t> TransmitterSimulator::run(const DeviceCommand& command,
                                                    std::int64_t nowUs) {
    switch (command.id) {
        case DeviceCommandId::Link:
            return {};
        case DeviceCommandId::ReadIdentity:
            return shaped(identityReply());
        case DeviceCommandId::ReadImage:
            return shaped(imageReply());
        case DeviceCommandId::WriteIdentity:
        case DeviceCommandId::WriteImage:
            startData(command, nowUs);
            return {};
        case DeviceCommandId::StartMeasurement:
            measuring_ = true;
            return {};
        case DeviceCommandId::Measure:
            return shaped(measurementReply(nowUs));
        case DeviceCommandId::StopMeasurement:
            measuring_ = false;
            return {};
    }
    return {};
}

void TransmitterSimulator::startData(const DeviceCommand& command, std::int64_t nowUs) {
    phase_ = Phase::Data;
    dataCommand_ = command.id;
    dataIndex_ = 0;
    dataLength_ = command.dataLength;
    // The abandon limit for the first data byte counts from the command letter.
    lastDataUs_ = nowUs;
}

std::uint8_t* TransmitterSimulator::dataTarget() {
    return dataCommand_ == DeviceCommandId::WriteIdentity ? state_.identity.bytes().data()
                                                          : state_.image.bytes().data();
}

std::vector<std::uint8_t> TransmitterSimulator::identityReply() const {
    // Changed in a copy, so the fault shows in the reply while the stored record keeps its type.
    IdentityRecord identity = state_.identity;
    if (faults_.unknownType) identity.setDeviceType(UNKNOWN_DEVICE_TYPE);
    return {identity.bytes().begin(), identity.bytes().end()};
}

std::vector<std::uint8_t> TransmitterSimulator::imageReply() const {
    std::vector<std::uint8_t> reply(state_.image.bytes().begin(), state_.image.bytes().end());
    if (faults_.corruptReadback) reply[CORRUPTED_IMAGE_OFFSET] ^= CORRUPTION_MASK;
    return reply;
}

std::vector<std::uint8_t> TransmitterSimulator::measurementReply(std::int64_t nowUs) const {
    MeasurementReply reply;
    reply.setCapacitancePf(sensor_ ? sensor_(nowUs) : capacitanceAtPf(nowUs));
    return {reply.bytes().begin(), reply.bytes().end()};
}

std::vector<std::uint8_t> TransmitterSimulator::handshakeReply(std::uint8_t query) {
    for (const HandshakeReply& step : INTERFACE_HANDSHAKE) {
        if (step.query != query) continue;
        // Counted before the faults apply, so a query left unanswered is still in
        // handshakeCount().
        ++handshakes_[query];
        lastReplyFromInterface_ = true;
        if (faults_.noInterface) return {};
        // The first query is answered correctly even with this fault, so the handshake goes wrong
        // at a later step.
        const bool spoiled = faults_.badHandshake && step.query != INTERFACE_HANDSHAKE[0].query;
        return shaped({spoiled ? BAD_HANDSHAKE_ANSWER : step.answer});
    }
    return {};
}

std::vector<std::uint8_t> TransmitterSimulator::shaped(std::vector<std::uint8_t> reply) const {
    if (faults_.noReply) return {};
    // Cuts longer replies only; a limit of 1 leaves a one-byte handshake answer whole.
    if (faults_.shortReply && reply.size() > *faults_.shortReply) reply.resize(*faults_.shortReply);
    return reply;
}

std::int32_t TransmitterSimulator::capacitanceAtPf(std::int64_t nowUs) {
    const double seconds = static_cast<double>(nowUs) / 1e6;
    // Depends on the moment alone: -20 at 0 s, 5 at 300 s, -45 at 900 s, and round again after
    // 1200 s.
    const double dewPoint = DRIFT_CENTRE_C + DRIFT_AMPLITUDE_C * std::sin(2.0 * std::numbers::pi *
                                                                          seconds / DRIFT_PERIOD_S);
    return static_cast<std::int32_t>(std::lround(sensorCapacitancePf(dewPoint)));
}

}  // namespace kaldra::sim
