#pragma once
// A serial port in virtual time, for tests. Several device paths can be
// attached, each with what sits behind it (a simulated Interface, nothing at
// all, or a port that cannot be opened), so a test can lay out a whole
// machine's worth of ports for the Interface search.
//
// Bytes written reach the far side at the virtual moment they are written;
// its answer arrives paced like a 2400-baud line, one byte every 4.17 ms, and
// only what has arrived by the clock's now is waiting to be read. What the
// far side sends unasked arrives among the answers, in order of arrival.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "serial/serial_device.h"
#include "sim/line_peer.h"
#include "sim/virtual_clock.h"

namespace kaldra::sim {

class SimulatedPort : public SerialDevice {
public:
    struct WrittenByte {
        std::int64_t timeUs;
        std::uint8_t value;
        bool operator==(const WrittenByte&) const = default;
    };

    struct Behaviour {
        LinePeer* peer = nullptr;  // nullptr: the port opens but nothing answers
        bool openFails = false;    // absent, or held by another program
        bool configureFails = false;
    };

    explicit SimulatedPort(VirtualClock& clock);
    // The usual case: one port with peer behind it.
    SimulatedPort(VirtualClock& clock, const std::string& devicePath, LinePeer& peer);

    void attach(const std::string& devicePath, Behaviour behaviour);

    bool open(const std::string& devicePath) override;
    bool isOpen() const override { return open_; }
    bool configureLine() override;
    long write(const std::uint8_t* data, std::size_t count) override;
    bool waitTransmitEmpty() override;
    bool flush() override;
    std::size_t bytesWaiting() override;
    long read(std::uint8_t* data, std::size_t count) override;
    void purgeInput() override;
    bool vanished() override;
    void close() override;

    // The adapter is pulled out at a virtual moment (now by default): the
    // open port fails from then on and its path is gone until attached again.
    void unplug();
    void unplugAt(std::int64_t timeUs);

    // Every byte written, with the virtual moment it was written.
    const std::vector<WrittenByte>& written() const { return written_; }
    std::vector<std::uint8_t> writtenValues() const;
    // "open PATH", "open-failed PATH", "close PATH", in order.
    const std::vector<std::string>& events() const { return events_; }
    const std::string& openPath() const { return openPath_; }
    // Bytes on their way that have not arrived yet.
    std::size_t bytesInFlight() const;

private:
    struct Arrival {
        std::int64_t timeUs;
        std::uint8_t value;
    };

    void deliver(std::uint8_t byte);
    // Takes in what the peer sent unasked since the last look.
    void takeUnprompted();
    // True once a pulled adapter's moment has come.
    bool pulled();

    VirtualClock& clock_;
    std::map<std::string, Behaviour> ports_;
    bool open_ = false;
    bool unplugged_ = false;
    std::optional<std::int64_t> unplugAtUs_;
    std::string openPath_;
    LinePeer* peer_ = nullptr;
    std::deque<Arrival> incoming_;
    std::int64_t lineBusyUntilUs_ = 0;
    std::int64_t unpromptedUpToUs_ = 0;
    std::vector<WrittenByte> written_;
    std::vector<std::string> events_;
};

}  // namespace kaldra::sim
