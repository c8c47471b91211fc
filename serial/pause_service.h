#pragma once
// Time for device exchanges: the pauses the transmitter needs, and the clock
// that waits for replies run on. The program waits in real time while the
// window keeps painting; tests advance a virtual clock instead.

#include <cstdint>

namespace kaldra {

class PauseService {
public:
    virtual ~PauseService() = default;
    // Waits at least this long: pacing the transmitter needs.
    virtual void pause(int milliseconds) = 0;
    // The clock the waits run on, in microseconds; only differences count.
    virtual std::int64_t nowUs() = 0;
    // Waits until the clock reads atUs; returns at once when that is past.
    // Waiting for absolute moments keeps the wake-up lateness of one wait
    // from adding to the next.
    virtual void pauseUntil(std::int64_t atUs) = 0;
};

}  // namespace kaldra
