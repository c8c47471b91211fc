#pragma once
// The Interface and a transmitter plugged into it, seen from the device
// side of the wire. The Interface answers its handshake; everything framed
// as 00 21 letter goes to the transmitter, which answers from its identity
// record, its calibration image and its sensor, and stores the blocks the
// PC writes. It counts and records what it received, so tests can check
// what the program sent.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "sim/device_commands.h"
#include "sim/line_peer.h"
#include "sim/simulator_faults.h"
#include "sim/simulator_state.h"
#include "sim/transmitter_pacing.h"

namespace kaldra::sim {

class TransmitterSimulator : public LinePeer {
public:
    // A data block whose bytes stop coming for this long is abandoned; the
    // PC waits 1 s after the command letter, then sends a byte every 20 ms.
    static constexpr std::int64_t DATA_GAP_LIMIT_US = 5'000'000;
    // A frame begun (00, or 00 21) whose next byte does not come within this
    // is dropped, and that byte is taken afresh. Until then the frame takes
    // whatever comes next as its own: a command cut off after 00 21 (its
    // program killed, its port closed) swallows the first byte sent after
    // it. The PC sends the frame's bytes 20 ms apart.
    static constexpr std::int64_t FRAME_GAP_LIMIT_US = 300'000;
    // The image byte the corrupt-readback fault changes, and how.
    static constexpr std::size_t CORRUPTED_IMAGE_OFFSET = 300;
    static constexpr std::uint8_t CORRUPTION_MASK = 0x55;
    static constexpr std::uint16_t UNKNOWN_DEVICE_TYPE = 13026;
    static constexpr std::uint8_t BAD_HANDSHAKE_ANSWER = '!';
    // What a data byte that came too soon after the one before turns into.
    static constexpr std::uint8_t TOO_SOON_MASK = 0xFF;
    // The chatter fault: this byte every 5 ms on the driver's clock.
    static constexpr std::int64_t CHATTER_INTERVAL_US = 5'000;
    static constexpr std::uint8_t CHATTER_BYTE = 0x55;

    // The sensor's dew point drifts like a slowly changing process gas.
    static constexpr double DRIFT_CENTRE_C = -20.0;
    static constexpr double DRIFT_AMPLITUDE_C = 25.0;
    static constexpr double DRIFT_PERIOD_S = 1200.0;

    explicit TransmitterSimulator(SimulatorState state, SimulatorFaults faults = {},
                                  TransmitterPacing pacing = {});

    std::vector<std::uint8_t> receive(std::uint8_t byte, std::int64_t nowUs) override;
    // The transmitter's replies are paced as set; the Interface answers its
    // handshake at the line's pace.
    ReplyPacing replyPacing() const override;
    std::optional<UnpromptedByte> unpromptedAfter(std::int64_t afterUs) const override;

    // Unplugged and plugged in again: a frame or data block it was receiving
    // is lost (a data block counts as abandoned), and it no longer measures.
    // Its memory and its counters are kept.
    void powerCycle();

    const SimulatorState& state() const { return state_; }
    SimulatorFaults& faults() { return faults_; }
    TransmitterPacing& pacing() { return pacing_; }
    // How late a byte may be handed over after it arrived (a driver woken
    // late by its system); in-process the moments are exact. The write-gap
    // check then counts only what cannot have kept the gap: the earliest
    // moments consistent with both the lateness and the gap are assumed.
    void setArrivalLatenessUs(std::int64_t latenessUs) { arrivalLatenessUs_ = latenessUs; }
    bool measuring() const { return measuring_; }

    // Called with the new state after every byte a write block stores: like
    // the transmitter's EEPROM, a block cut off half-way keeps what arrived.
    void setStoredHandler(std::function<void(const SimulatorState&)> handler) {
        storedHandler_ = std::move(handler);
    }

    // Every byte received, in order.
    const std::vector<std::uint8_t>& received() const { return received_; }
    // Complete commands received, by letter.
    std::size_t commandCount(std::uint8_t letter) const;
    // Handshake bytes received ("?" or "#").
    std::size_t handshakeCount(std::uint8_t query) const;
    // Framed letters that name no command.
    std::size_t unknownCommandCount() const { return unknownCommands_; }
    // Data bytes taken into the identity or the image.
    std::size_t dataByteCount() const { return dataBytes_; }
    // Write blocks completed, and those abandoned half-way.
    std::size_t completedWriteCount() const { return completedWrites_; }
    std::size_t abandonedWriteCount() const { return abandonedWrites_; }
    // Data bytes that came closer together than the memory can store them.
    std::size_t pacingViolationCount() const { return pacingViolations_; }
    // Bytes sent back, handshake answers included.
    std::size_t sentByteCount() const { return sentBytes_; }

    // The capacitance the sensor shows at a moment, in pF, when it sits in
    // the drifting process gas.
    static std::int32_t capacitanceAtPf(std::int64_t nowUs);

    // What the sensor shows at a moment, in pF: the sensor in its
    // surroundings (a chamber) instead of the drifting process gas.
    using Sensor = std::function<std::int32_t(std::int64_t nowUs)>;
    void setSensor(Sensor sensor) { sensor_ = std::move(sensor); }

private:
    enum class Phase { Idle, FrameStarted, FrameMarked, Data };

    std::vector<std::uint8_t> idle(std::uint8_t byte);
    std::vector<std::uint8_t> frameStarted(std::uint8_t byte);
    std::vector<std::uint8_t> frameMarked(std::uint8_t byte, std::int64_t nowUs);
    std::vector<std::uint8_t> data(std::uint8_t byte, std::int64_t nowUs);

    std::vector<std::uint8_t> run(const DeviceCommand& command, std::int64_t nowUs);
    std::vector<std::uint8_t> identityReply() const;
    std::vector<std::uint8_t> imageReply() const;
    std::vector<std::uint8_t> measurementReply(std::int64_t nowUs) const;
    std::vector<std::uint8_t> handshakeReply(std::uint8_t query);
    std::vector<std::uint8_t> shaped(std::vector<std::uint8_t> reply) const;
    void startData(const DeviceCommand& command, std::int64_t nowUs);
    std::uint8_t* dataTarget();
    std::int64_t dataArrivalUs(std::int64_t nowUs) const;

    SimulatorState state_;
    SimulatorFaults faults_;
    TransmitterPacing pacing_;
    std::int64_t arrivalLatenessUs_ = 0;
    bool lastReplyFromInterface_ = false;
    std::function<void(const SimulatorState&)> storedHandler_;
    Sensor sensor_;

    Phase phase_ = Phase::Idle;
    DeviceCommandId dataCommand_ = DeviceCommandId::Link;
    std::size_t dataIndex_ = 0;
    std::size_t dataLength_ = 0;
    std::int64_t lastDataUs_ = 0;
    std::int64_t lastFrameByteUs_ = 0;
    bool measuring_ = false;

    std::vector<std::uint8_t> received_;
    std::map<std::uint8_t, std::size_t> commands_;
    std::map<std::uint8_t, std::size_t> handshakes_;
    std::size_t unknownCommands_ = 0;
    std::size_t dataBytes_ = 0;
    std::size_t completedWrites_ = 0;
    std::size_t abandonedWrites_ = 0;
    std::size_t pacingViolations_ = 0;
    std::size_t sentBytes_ = 0;
};

}  // namespace kaldra::sim
