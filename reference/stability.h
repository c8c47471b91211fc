#pragma once
// When the chamber has settled: over the last `minutes`, the reference's
// dew point drifts by no more than its limit in degrees C a minute, and the
// transmitter's capacitance by no more than its limit in percent of its mean
// a minute. Only a window both series wholly cover counts.

#include <cstdint>
#include <optional>
#include <string>

#include "reference/reference_settings.h"
#include "reference/trend_series.h"

namespace kaldra {

// A series whose newest sample is older than this has stopped: it covers
// no window, however long its past.
inline constexpr std::int64_t STALEST_TREND_SAMPLE_US = 10'000'000;

struct StabilityState {
    std::int64_t nowUs = 0;
    bool covered = false;  // both series reach back over the whole window
    // The drifts over the window, when it is covered.
    std::optional<double> dewPointDrift;     // degrees C per minute
    std::optional<double> capacitanceDrift;  // percent of the mean per minute
    // Each drift within its limit.
    bool dewPointSettled = false;
    bool capacitanceSettled = false;
    bool stable = false;
    // Since when the rule has held without a break.
    std::optional<std::int64_t> stableSinceUs;
};

std::int64_t windowUs(const StabilitySettings& settings);

class StabilityTracker {
public:
    explicit StabilityTracker(const StabilitySettings& settings) : settings_(settings) {}

    // Called after each new sample of either series.
    const StabilityState& update(const TrendSeries& reference, const TrendSeries& capacitance,
                                 std::int64_t nowUs);
    const StabilityState& state() const { return state_; }
    const StabilitySettings& settings() const { return settings_; }

private:
    StabilitySettings settings_;
    StabilityState state_;
};

// "Stable for 3:07"; "Settling: 0.21 °C/min" while the reference drifts too
// much, else "Settling: 0.35 %/min" while the capacitance does; "Settling:
// collecting readings" before the window is covered. Numbers with a
// decimal point whatever the locale.
std::string stabilityText(const StabilityState& state);

// A drift with two decimals and a decimal point: "0.21".
std::string driftText(double drift);

}  // namespace kaldra
