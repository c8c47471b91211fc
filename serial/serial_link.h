#pragma once
// The one serial link of the program: a port, a send buffer and a receive
// buffer, and the primitives every exchange with the Interface and the
// transmitter is made of. A receive takes only what has already arrived;
// waiting for a reply is one seam of its own, awaitBytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "serial/line_activity.h"
#include "serial/pause_service.h"
#include "serial/serial_device.h"

namespace kaldra {

// How the waits for replies end.
enum class WaitTiming {
    // As soon as the whole reply is there; at the fixed wait's end at the latest.
    ReplyDriven,
    // Always at the fixed wait's end, as the transmitter was first served.
    Fixed,
};

enum class AwaitResult {
    Arrived,   // the bytes asked for are waiting (at the deadline in fixed timing)
    TimedOut,  // the deadline passed with fewer bytes waiting
    Lost,      // the port went away
};

enum class QuietResult {
    Quiet,  // no byte arrived for the time asked (at once in fixed timing)
    Busy,   // the deadline came first: bytes kept arriving
    Lost,   // the port went away
};

class SerialLink {
public:
    static constexpr std::size_t SEND_BUFFER_SIZE = 64;
    static constexpr std::size_t RECEIVE_BUFFER_SIZE = 3000;
    static constexpr int OPEN_SETTLE_MS = 500;
    // Waits look at the line this often; a byte takes 4.17 ms at 2400 baud.
    static constexpr int WAIT_SLICE_MS = 5;

    SerialLink(SerialDevice& device, PauseService& pauses);

    std::array<std::uint8_t, SEND_BUFFER_SIZE> sendBuffer{};
    std::array<std::uint8_t, RECEIVE_BUFFER_SIZE> receiveBuffer{};
    std::uint32_t bytesRead = 0;
    std::uint32_t bytesWritten = 0;
    WaitTiming timing = WaitTiming::ReplyDriven;

    // Opens and configures the port a port entry names.
    bool openPort(const std::string& entry);
    bool isOpen() const;
    // After an openPort that failed: the port is held by another program.
    bool portInUse() const;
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

    // Awaits count bytes until the clock reaches deadlineUs, looking at the
    // line in short slices; takes nothing. onWaiting, when given, is told
    // after every look how many bytes wait. In fixed timing the wait runs
    // to its deadline whatever arrived.
    AwaitResult awaitBytes(std::size_t count, std::int64_t deadlineUs,
                           const std::function<void(std::size_t waiting)>& onWaiting = {});
    // Waits until no byte has arrived for quietMs, or until the clock reaches
    // deadlineUs if that comes first; takes nothing. What a busy line means
    // is the caller's to decide. In fixed timing the line counts as quiet at
    // once: the fixed waits always left it that quiet.
    QuietResult awaitQuietLine(int quietMs, std::int64_t deadlineUs);

    PauseService& pauses() { return pauses_; }

private:
    // The bytes waiting now, noted as line activity.
    std::size_t look();

    SerialDevice& device_;
    PauseService& pauses_;
    LineActivity activity_;
};

}  // namespace kaldra
