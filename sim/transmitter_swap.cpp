/*
 * Hands each call of the line to the simulator now plugged in. It holds pointers to both without
 * owning them, so they must outlive it.
 */
#include "sim/transmitter_swap.h"

#include <utility>

namespace kaldra::sim {

TransmitterSwap::TransmitterSwap(TransmitterSimulator& plugged, TransmitterSimulator& spare)
    : plugged_(&plugged), spare_(&spare) {}

void TransmitterSwap::swap() {
    std::swap(plugged_, spare_);
    // After the exchange plugged_ is the newcomer, so that one is power-cycled.
    plugged_->powerCycle();
}

std::vector<std::uint8_t> TransmitterSwap::receive(std::uint8_t byte, std::int64_t nowUs) {
    return plugged_->receive(byte, nowUs);
}

ReplyPacing TransmitterSwap::replyPacing() const {
    return plugged_->replyPacing();
}

std::optional<UnpromptedByte> TransmitterSwap::unpromptedAfter(std::int64_t afterUs) const {
    return plugged_->unpromptedAfter(afterUs);
}

}  // namespace kaldra::sim
