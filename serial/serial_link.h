#pragma once
// The one serial link of the program: a port, a send buffer and a receive
// buffer, and the primitives every exchange with the Interface and the
// transmitter is made of. Timing is by fixed pauses: a receive takes only
// what has already arrived and never waits for more.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/pause_service.h"
#include "serial/serial_device.h"

namespace kaldra {

class SerialLink {
public:
    static constexpr std::size_t SEND_BUFFER_SIZE = 64;
    static constexpr std::size_t RECEIVE_BUFFER_SIZE = 3000;
    static constexpr int OPEN_SETTLE_MS = 500;

    SerialLink(SerialDevice& device, PauseService& pauses);

    std::array<std::uint8_t, SEND_BUFFER_SIZE> sendBuffer{};
    std::array<std::uint8_t, RECEIVE_BUFFER_SIZE> receiveBuffer{};
    std::uint32_t bytesRead = 0;
    std::uint32_t bytesWritten = 0;

    // Opens and configures the port a port entry names.
    bool openPort(const std::string& entry);
    bool isOpen() const;
    // Sends count bytes from sendBuffer and waits until they have left.
    bool sendBlock(std::size_t count);
    // Takes up to maxCount waiting bytes into receiveBuffer from index 0:
    // 1 when bytes were taken, 0 (after purging the input) when none waited.
    int receiveBytes(std::size_t maxCount);
    // One byte out, flushed, then a pause (none on a lost port).
    void sendCommandByte(std::uint8_t value, int pauseMs);
    void discardInput();
    void closePort();
    // True when the open port has gone from under the link (the Interface
    // was unplugged). Nothing on it waits any more: the exchange is over.
    bool lost();

    PauseService& pauses() { return pauses_; }

private:
    SerialDevice& device_;
    PauseService& pauses_;
};

}  // namespace kaldra
