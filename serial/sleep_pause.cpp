/*
 * Blocks the calling thread for its waits and reads the steady clock in microseconds, so a
 * deadline is a nowUs value plus a duration, handed to pauseUntil.
 */
#include "serial/sleep_pause.h"

#include <chrono>
#include <thread>

namespace kaldra {

void SleepPause::pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::int64_t SleepPause::nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A moment already past returns at once.
void SleepPause::pauseUntil(std::int64_t atUs) {
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::microseconds(atUs)));
}

}  // namespace kaldra
