/*
 * Keeps time as a counter that pauses move forward without waiting.
 */
#include "sim/virtual_clock.h"

namespace kaldra::sim {

void VirtualClock::pause(int milliseconds) {
    pauses_.push_back(milliseconds);
    // A pause of zero or less is still recorded but never turns the clock back.
    if (milliseconds > 0) nowUs_ += static_cast<std::int64_t>(milliseconds) * 1000;
}

}  // namespace kaldra::sim

namespace kaldra::sim {

void VirtualClock::pauseUntil(std::int64_t atUs) {
    if (atUs > nowUs_) nowUs_ = atUs;
}

}  // namespace kaldra::sim
