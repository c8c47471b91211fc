/*
 * Runs the exchanges with the transmitter on top of sendCommand. Reading exchanges share one path:
 * requestReply sends the command and waits, receiveWhole checks the length, and copyReply moves
 * the bytes into the caller's record, which stays untouched unless the reply is whole.
 * writeCalibration sends two blocks and then uses the same path to read both back, comparing in
 * the receive buffer instead of copying. The receive buffer is shared by all exchanges, so a reply
 * must be copied or compared before the next command.
 */
#include "transmitter/transmitter_operations.h"

#include <algorithm>
#include <array>

#include "transmitter/transmitter_command.h"

namespace kaldra {

namespace {

struct DeviceType {
    std::uint16_t code;
    const char* name;
};

// A code that is not listed here makes linkTransmitter return UnknownDevice.
constexpr std::array<DeviceType, 5> DEVICE_TYPES = {{
    {13021, "Orvix-7 (r5)"},
    {13022, "Orvix-7 (r6)"},
    {13023, "Orvix-7 LED"},
    {13024, "Orvix-Q"},
    {13025, "Orvix-7 LED (r5)"},
}};

// Progress steps during a reply: one after every fifth byte received (every
// sixth during a write's verification); in fixed timing one after every
// fifth (sixth) tick of the wait, as the transmitter was first served. One
// after every sixth byte sent during a write.
constexpr int TICKS_PER_STEP = 5;
constexpr int WRITE_UNITS_PER_STEP = 6;

// Sends a reading command and awaits its whole reply until the end of the
// command's fixed wait; a port that has gone is not waited on. Sent when the
// reply, whole or not, was awaited.
CommandResult requestReply(SerialLink& link, TransmitterCommand command, int unitsPerStep,
                           ExchangeObserver* observer) {
    const CommandSpec& spec = commandSpec(command);
    const CommandResult sent = sendCommand(link, command);
    if (sent != CommandResult::Sent) return sent;
    // The letter goes out without its pause, so the deadline includes it: ReadIdentity waits at
    // most 1000 + 128 * 35 = 5480 ms from here, ReadImage 18920 ms and Measure 1020 ms.
    const std::int64_t letterSentUs = link.pauses().nowUs();
    // Ticks of fixed timing start after the letter's pause; before that the count is held at 0 by
    // the clamp below.
    const std::int64_t ticksFromUs = letterSentUs + std::int64_t{spec.pauseAfterLetterMs} * 1000;
    const std::int64_t deadlineUs = letterSentUs + std::int64_t{spec.replyDeadlineMs()} * 1000;
    std::size_t stepsShown = 0;
    const auto showProgress = [&](std::size_t waiting) {
        if (observer == nullptr) return;
        std::size_t units = std::min(waiting, spec.replyLength);
        if (link.timing == WaitTiming::Fixed) {
            const std::int64_t ticks =
                (link.pauses().nowUs() - ticksFromUs) / (std::int64_t{REPLY_TICK_MS} * 1000);
            // Clamped to the reply length, so a late call cannot push the bar past the steps a
            // whole reply earns.
            units = static_cast<std::size_t>(
                std::clamp<std::int64_t>(ticks, 0, static_cast<std::int64_t>(spec.replyLength)));
        }
        // Catches up on all steps due since the last call. With 5 units a step, 12 bytes give 2
        // steps, and the next one comes at 15.
        for (; stepsShown < units / static_cast<std::size_t>(unitsPerStep); ++stepsShown)
            observer->stepProgress();
    };
    // Running into the deadline also counts as Sent; whether the reply is whole is for
    // receiveWhole to judge.
    return link.awaitBytes(spec.replyLength, deadlineUs, showProgress) == AwaitResult::Lost
               ? CommandResult::InterfaceLost
               : CommandResult::Sent;
}

// True when a whole reply of `length` bytes is now at the start of the
// receive buffer; a short reply would leave stale bytes behind it.
bool receiveWhole(SerialLink& link, std::size_t length) {
    return link.receiveBytes(length) == 1 && link.bytesRead == length;
}

template <std::size_t N>
void copyReply(const SerialLink& link, std::array<std::uint8_t, N>& target) {
    // Reads N bytes whatever has arrived, so it may be called only after receiveWhole has
    // confirmed that length.
    std::copy_n(link.receiveBuffer.begin(), N, target.begin());
}

bool replyMatches(const SerialLink& link, const std::uint8_t* expected, std::size_t length) {
    return std::equal(expected, expected + length, link.receiveBuffer.begin());
}

void sendBlock(SerialLink& link, const std::uint8_t* bytes, std::size_t length,
               ExchangeObserver& observer) {
    // Counts from 1 so that a step follows every sixth byte: 64 bytes give 10 steps, 512 give 85.
    // The loop ends early once the port is lost, and the caller must check link.lost() to notice.
    for (std::size_t i = 1; i <= length && !link.lost(); ++i) {
        link.sendCommandByte(bytes[i - 1], COMMAND_DELAY_MS);
        if (i % WRITE_UNITS_PER_STEP == 0) observer.stepProgress();
    }
}

void beginStage(ExchangeObserver& observer, const char* status) {
    observer.resetProgress();
    observer.showStatusText(status);
    // Comes last so that the window can repaint with the new text and the empty bar before the
    // exchange goes on.
    observer.processMessages();
}

}  // namespace

std::optional<std::string> deviceTypeName(std::uint16_t deviceType) {
    for (const DeviceType& type : DEVICE_TYPES)
        if (type.code == deviceType) return type.name;
    return std::nullopt;
}

std::string deviceTypeText(std::uint16_t deviceType) {
    return deviceTypeName(deviceType).value_or("type " + std::to_string(deviceType));
}

LinkResult linkTransmitter(SerialLink& link, IdentityRecord& identity, ExchangeObserver& observer) {
    observer.showLinkText("Linking transmitter ...");
    observer.processMessages();
    // Link needs no quiet line, so there is no refusal to look at here. A port that has gone shows
    // up in the identity request below.
    sendCommand(link, TransmitterCommand::Link);
    beginStage(observer, "Loading data ...");
    switch (requestReply(link, TransmitterCommand::ReadIdentity, TICKS_PER_STEP, &observer)) {
        case CommandResult::Sent:
            break;
        case CommandResult::LineBusy:
            return LinkResult::LineBusy;
        case CommandResult::InterfaceLost:
            return LinkResult::InterfaceLost;
    }
    if (!receiveWhole(link, IdentityRecord::SIZE)) return LinkResult::NoReply;
    // Copied before the type is judged, so the caller has the code of an unknown device to report.
    copyReply(link, identity.bytes());
    return deviceTypeName(identity.deviceType()) ? LinkResult::Linked : LinkResult::UnknownDevice;
}

void startMeasurement(SerialLink& link) {
    sendCommand(link, TransmitterCommand::StartMeasurement);
}

void stopMeasurement(SerialLink& link) {
    sendCommand(link, TransmitterCommand::StopMeasurement);
}

// Runs without an observer, as a measurement shows no progress. Each failure looks alike to the
// caller, who tells a lost port apart by link.lost().
std::optional<std::int32_t> measure(SerialLink& link, MeasurementReply& reply) {
    if (requestReply(link, TransmitterCommand::Measure, TICKS_PER_STEP, nullptr) !=
        CommandResult::Sent)
        return std::nullopt;
    if (!receiveWhole(link, MeasurementReply::SIZE)) return std::nullopt;
    copyReply(link, reply.bytes());
    return reply.capacitancePf();
}

ReadResult readCalibrationImage(SerialLink& link, CalibrationImage& image,
                                ExchangeObserver& observer) {
    beginStage(observer, "Loading data ...");
    switch (requestReply(link, TransmitterCommand::ReadImage, TICKS_PER_STEP, &observer)) {
        case CommandResult::Sent:
            break;
        case CommandResult::LineBusy:
            return ReadResult::LineBusy;
        case CommandResult::InterfaceLost:
            return ReadResult::InterfaceLost;
    }
    if (!receiveWhole(link, CalibrationImage::SIZE)) return ReadResult::NoReply;
    copyReply(link, image.bytes());
    return ReadResult::Loaded;
}

WriteResult writeCalibration(SerialLink& link, const IdentityRecord& identity,
                             const CalibrationImage& image, ExchangeObserver& observer) {
    // What goes out is what the read-back is compared with, whatever happens
    // to the caller's copies meanwhile.
    const IdentityRecord sentIdentity = identity;
    const CalibrationImage sentImage = image;

    beginStage(observer, "Writing data ...");
    // The last place where the write can be refused with nothing sent. From here on a busy line no
    // longer stops it.
    switch (sendCommand(link, TransmitterCommand::WriteIdentity)) {
        case CommandResult::Sent:
            break;
        case CommandResult::LineBusy:
            return WriteResult::LineBusy;
        case CommandResult::InterfaceLost:
            return WriteResult::InterfaceLost;
    }
    sendBlock(link, sentIdentity.bytes().data(), IdentityRecord::WRITABLE_SIZE, observer);
    // The result is not looked at: a busy line is overridden, and a lost port is caught by the
    // check after the second block.
    sendCommand(link, TransmitterCommand::WriteImage, OnBusyLine::SendAnyway);
    sendBlock(link, sentImage.bytes().data(), CalibrationImage::SIZE, observer);
    if (link.lost()) return WriteResult::InterfaceLost;

    beginStage(observer, "Verification ...");
    // A read-back that cannot be asked for on a busy line is a missing one.
    const CommandResult imageAsked =
        requestReply(link, TransmitterCommand::ReadImage, WRITE_UNITS_PER_STEP, &observer);
    if (imageAsked == CommandResult::InterfaceLost) return WriteResult::InterfaceLost;
    // The order matters: the buffer is compared only after a whole reply is known to be in it.
    if (imageAsked == CommandResult::LineBusy || !receiveWhole(link, CalibrationImage::SIZE) ||
        !replyMatches(link, sentImage.bytes().data(), CalibrationImage::SIZE))
        return WriteResult::ImageMismatch;

    const CommandResult identityAsked =
        requestReply(link, TransmitterCommand::ReadIdentity, WRITE_UNITS_PER_STEP, &observer);
    if (identityAsked == CommandResult::InterfaceLost) return WriteResult::InterfaceLost;
    // Compares just the 64 bytes that were sent; the upper half was not written and has nothing to
    // match.
    if (identityAsked == CommandResult::LineBusy || !receiveWhole(link, IdentityRecord::SIZE) ||
        !replyMatches(link, sentIdentity.bytes().data(), IdentityRecord::WRITABLE_SIZE))
        return WriteResult::IdentityMismatch;
    return WriteResult::Verified;
}

}  // namespace kaldra
