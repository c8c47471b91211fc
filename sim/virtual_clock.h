#pragma once
// Time for exchanges run in tests: a pause advances the clock at once and is
// recorded, so a 40-second calibration write runs in milliseconds and its
// pauses can be checked one by one.

#include <cstdint>
#include <vector>

#include "serial/pause_service.h"

namespace kaldra::sim {

class VirtualClock : public PauseService {
public:
    void pause(int milliseconds) override;
    std::int64_t nowUs() override { return nowUs_; }
    // Moves the clock on; not recorded as a pause (waits for replies).
    void pauseUntil(std::int64_t atUs) override;

    std::int64_t nowUs() const { return nowUs_; }
    // Lets time pass without it counting as a pause of the program.
    void advanceUs(std::int64_t microseconds) { nowUs_ += microseconds; }
    // Every pause the program asked for, in order, in milliseconds (the
    // pacing; waits until a moment are not listed).
    const std::vector<int>& pauses() const { return pauses_; }
    void clearPauses() { pauses_.clear(); }

private:
    std::int64_t nowUs_ = 0;
    std::vector<int> pauses_;
};

}  // namespace kaldra::sim
