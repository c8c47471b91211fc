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
    // Adapters need a moment after opening before the first byte goes out.
    pauses_.pause(OPEN_SETTLE_MS);
    return configured;
}

bool SerialLink::isOpen() const {
    return device_.isOpen();
}

bool SerialLink::sendBlock(std::size_t count) {
    count = std::min(count, sendBuffer.size());
    if (device_.write(sendBuffer.data(), count) < 0) return false;
    return device_.waitTransmitEmpty();
}

int SerialLink::receiveBytes(std::size_t maxCount) {
    const std::size_t waiting = device_.bytesWaiting();
    if (waiting == 0) {
        device_.purgeInput();
        bytesRead = 0;
        return 0;
    }
    // Never past the end of the buffer, whatever a caller asks for.
    const std::size_t wanted = std::min({maxCount, waiting, receiveBuffer.size()});
    const long taken = device_.read(receiveBuffer.data(), wanted);
    bytesRead = taken > 0 ? static_cast<std::uint32_t>(taken) : 0;
    // Bytes were waiting, so the answer counts as received even if the read failed.
    return 1;
}

void SerialLink::sendCommandByte(std::uint8_t value, int pauseMs) {
    sendBuffer[0] = value;
    const long written = device_.write(sendBuffer.data(), 1);
    bytesWritten = written > 0 ? static_cast<std::uint32_t>(written) : 0;
    device_.flush();
    if (!lost()) pauses_.pause(pauseMs);
}

void SerialLink::discardInput() {
    device_.purgeInput();
}

void SerialLink::closePort() {
    if (device_.isOpen()) device_.close();
}

bool SerialLink::lost() {
    return device_.isOpen() && device_.vanished();
}

}  // namespace kaldra
