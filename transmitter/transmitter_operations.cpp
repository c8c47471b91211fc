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

constexpr std::array<DeviceType, 5> DEVICE_TYPES = {{
    {13021, "Orvix-7 (r5)"},
    {13022, "Orvix-7 (r6)"},
    {13023, "Orvix-7 LED"},
    {13024, "Orvix-Q"},
    {13025, "Orvix-7 LED (r5)"},
}};

// Progress steps: one after every fifth tick of a wait, one after every
// sixth tick or byte during a write and its verification.
constexpr int TICKS_PER_STEP = 5;
constexpr int WRITE_UNITS_PER_STEP = 6;

// Sends a command whose reply will be read, after discarding what waits.
void request(SerialLink& link, TransmitterCommand command) {
    if (commandSpec(command).discardInputFirst) link.discardInput();
    sendCommand(link, command);
}

// A block reply is given one tick per expected byte to arrive; a port that
// has gone is not waited on.
void awaitBlock(SerialLink& link, std::size_t length, int ticksPerStep,
                ExchangeObserver& observer) {
    for (std::size_t tick = 1; tick <= length && !link.lost(); ++tick) {
        link.pauses().pause(REPLY_TICK_MS);
        if (tick % ticksPerStep == 0) observer.stepProgress();
    }
}

// True when a whole reply of `length` bytes is now at the start of the
// receive buffer; a short reply would leave stale bytes behind it.
bool receiveWhole(SerialLink& link, std::size_t length) {
    return link.receiveBytes(length) == 1 && link.bytesRead == length;
}

template <std::size_t N>
void copyReply(const SerialLink& link, std::array<std::uint8_t, N>& target) {
    std::copy_n(link.receiveBuffer.begin(), N, target.begin());
}

bool replyMatches(const SerialLink& link, const std::uint8_t* expected, std::size_t length) {
    return std::equal(expected, expected + length, link.receiveBuffer.begin());
}

void sendBlock(SerialLink& link, const std::uint8_t* bytes, std::size_t length,
               ExchangeObserver& observer) {
    for (std::size_t i = 1; i <= length && !link.lost(); ++i) {
        link.sendCommandByte(bytes[i - 1], COMMAND_DELAY_MS);
        if (i % WRITE_UNITS_PER_STEP == 0) observer.stepProgress();
    }
}

void beginStage(ExchangeObserver& observer, const char* status) {
    observer.resetProgress();
    observer.showStatusText(status);
    observer.processMessages();
}

}  // namespace

std::optional<std::string> deviceTypeName(std::uint16_t deviceType) {
    for (const DeviceType& type : DEVICE_TYPES)
        if (type.code == deviceType) return type.name;
    return std::nullopt;
}

LinkResult linkTransmitter(SerialLink& link, IdentityRecord& identity, ExchangeObserver& observer) {
    observer.showLinkText("Linking transmitter ...");
    observer.processMessages();
    sendCommand(link, TransmitterCommand::Link);
    beginStage(observer, "Loading data ...");
    request(link, TransmitterCommand::ReadIdentity);
    awaitBlock(link, IdentityRecord::SIZE, TICKS_PER_STEP, observer);
    if (link.lost()) return LinkResult::InterfaceLost;
    if (!receiveWhole(link, IdentityRecord::SIZE)) return LinkResult::NoReply;
    copyReply(link, identity.bytes());
    return deviceTypeName(identity.deviceType()) ? LinkResult::Linked : LinkResult::UnknownDevice;
}

void startMeasurement(SerialLink& link) {
    sendCommand(link, TransmitterCommand::StartMeasurement);
}

void stopMeasurement(SerialLink& link) {
    sendCommand(link, TransmitterCommand::StopMeasurement);
}

std::optional<std::int32_t> measure(SerialLink& link, MeasurementReply& reply) {
    request(link, TransmitterCommand::Measure);
    if (link.lost()) return std::nullopt;
    link.pauses().pause(MEASURE_WAIT_MS);
    if (!receiveWhole(link, MeasurementReply::SIZE)) return std::nullopt;
    copyReply(link, reply.bytes());
    return reply.capacitancePf();
}

ReadResult readCalibrationImage(SerialLink& link, CalibrationImage& image,
                                ExchangeObserver& observer) {
    beginStage(observer, "Loading data ...");
    request(link, TransmitterCommand::ReadImage);
    awaitBlock(link, CalibrationImage::SIZE, TICKS_PER_STEP, observer);
    if (link.lost()) return ReadResult::InterfaceLost;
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
    sendCommand(link, TransmitterCommand::WriteIdentity);
    sendBlock(link, sentIdentity.bytes().data(), IdentityRecord::WRITABLE_SIZE, observer);
    sendCommand(link, TransmitterCommand::WriteImage);
    sendBlock(link, sentImage.bytes().data(), CalibrationImage::SIZE, observer);
    if (link.lost()) return WriteResult::InterfaceLost;

    beginStage(observer, "Verification ...");
    request(link, TransmitterCommand::ReadImage);
    awaitBlock(link, CalibrationImage::SIZE, WRITE_UNITS_PER_STEP, observer);
    if (link.lost()) return WriteResult::InterfaceLost;
    if (!receiveWhole(link, CalibrationImage::SIZE) ||
        !replyMatches(link, sentImage.bytes().data(), CalibrationImage::SIZE))
        return WriteResult::ImageMismatch;

    request(link, TransmitterCommand::ReadIdentity);
    awaitBlock(link, IdentityRecord::SIZE, WRITE_UNITS_PER_STEP, observer);
    if (link.lost()) return WriteResult::InterfaceLost;
    if (!receiveWhole(link, IdentityRecord::SIZE) ||
        !replyMatches(link, sentIdentity.bytes().data(), IdentityRecord::WRITABLE_SIZE))
        return WriteResult::IdentityMismatch;
    return WriteResult::Verified;
}

}  // namespace kaldra
