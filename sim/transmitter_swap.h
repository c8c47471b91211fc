#pragma once
// The Interface with one of two transmitters plugged into it, so an operator
// swapping transmitters between exchanges can be simulated. Each transmitter
// keeps its own memory, faults and counters; the one unplugged hears nothing.

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/line_peer.h"
#include "sim/transmitter_simulator.h"

namespace kaldra::sim {

class TransmitterSwap : public LinePeer {
public:
    TransmitterSwap(TransmitterSimulator& plugged, TransmitterSimulator& spare);

    // Unplugs the transmitter plugged in and plugs in the other, which wakes
    // up from power-off.
    void swap();
    TransmitterSimulator& plugged() { return *plugged_; }

    std::vector<std::uint8_t> receive(std::uint8_t byte, std::int64_t nowUs) override;
    ReplyPacing replyPacing() const override;
    std::optional<UnpromptedByte> unpromptedAfter(std::int64_t afterUs) const override;

private:
    TransmitterSimulator* plugged_;
    TransmitterSimulator* spare_;
};

}  // namespace kaldra::sim
