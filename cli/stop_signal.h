#pragma once
// Ctrl-C, a closed terminal or a kill while a device command runs: the
// signal only raises a flag, and the command ends at its next safe point, so
// a running measurement is always stopped and a write always completed
// before the program exits.

#include <chrono>

namespace kaldra::cli {

class StopSignal {
public:
    // Catches SIGINT, SIGTERM and SIGHUP (those not already ignored) for the
    // object's lifetime, and ignores SIGPIPE so a vanished reader of the
    // output shows up as a failed write.
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    bool requested() const;
    // Sleeps until the deadline; false, early, once a stop is requested.
    bool sleepUntil(std::chrono::steady_clock::time_point deadline) const;
};

}  // namespace kaldra::cli
