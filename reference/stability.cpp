/*
 * Decides from two trend series whether dew point and capacitance have both come to rest over a
 * window ending now, and puts that state into words. Each update works out a fresh state and takes
 * over one thing from the previous one, the moment stability began. Drifts are worked out only
 * once both series cover the window, so the text treats a missing drift as readings still being
 * collected.
 */
#include "reference/stability.h"

#include <charconv>
#include <cmath>

namespace kaldra {

namespace {

constexpr double MICROSECONDS_PER_MINUTE = 60e6;

bool coversWindow(const TrendSeries& series, std::int64_t fromUs, std::int64_t nowUs) {
    if (series.empty()) return false;
    // With now at 200 s and a window of 180 s, the oldest sample must be from 20 s or earlier and
    // the newest from 190 s or later.
    return series.samples().front().atUs <= fromUs &&
           series.samples().back().atUs >= nowUs - STALEST_TREND_SAMPLE_US;
}

// The capacitance's slope as a share of its mean; nothing for a mean of
// zero, which no sensor gives.
std::optional<double> relativeDriftPercent(const TrendSeries& series, std::int64_t fromUs,
                                           std::int64_t toUs) {
    const std::optional<double> slope = series.slopePerMinute(fromUs, toUs);
    const double mean = series.statistics(fromUs, toUs).mean;
    if (!slope || mean == 0) return std::nullopt;
    // Dividing by the mean's size keeps the slope's sign: 0.6 a minute on a mean of 1200 is 0.05
    // %.
    return *slope / std::fabs(mean) * 100.0;
}

bool within(const std::optional<double>& drift, double limit) {
    return drift && std::fabs(*drift) <= limit;
}

std::string minutesAndSeconds(std::int64_t us) {
    const std::int64_t seconds = us / 1'000'000;
    const std::int64_t rest = seconds % 60;
    return std::to_string(seconds / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

}  // namespace

std::int64_t windowUs(const StabilitySettings& settings) {
    return static_cast<std::int64_t>(std::llround(settings.minutes * MICROSECONDS_PER_MINUTE));
}

const StabilityState& StabilityTracker::update(const TrendSeries& reference,
                                               const TrendSeries& capacitance, std::int64_t nowUs) {
    const std::int64_t fromUs = nowUs - windowUs(settings_);
    StabilityState next;
    next.nowUs = nowUs;
    next.covered =
        coversWindow(reference, fromUs, nowUs) && coversWindow(capacitance, fromUs, nowUs);
    if (next.covered) {
        next.dewPointDrift = reference.slopePerMinute(fromUs, nowUs);
        next.capacitanceDrift = relativeDriftPercent(capacitance, fromUs, nowUs);
    }
    next.dewPointSettled = within(next.dewPointDrift, settings_.dewPointDrift);
    next.capacitanceSettled = within(next.capacitanceDrift, settings_.capacitanceDrift);
    next.stable = next.covered && next.dewPointSettled && next.capacitanceSettled;
    // The fresh state starts without a time, so one unstable update clears it and the next stable
    // one counts from its own nowUs.
    if (next.stable) next.stableSinceUs = state_.stableSinceUs.value_or(nowUs);
    state_ = next;
    return state_;
}

std::string driftText(double drift) {
    char text[32];
    const auto result =
        std::to_chars(text, text + sizeof text, std::fabs(drift), std::chars_format::fixed, 2);
    return std::string(text, result.ptr);
}

std::string stabilityText(const StabilityState& state) {
    if (state.stable && state.stableSinceUs)
        return "Stable for " + minutesAndSeconds(state.nowUs - *state.stableSinceUs);
    // Also taken for a covered window when a drift could not be worked out, such as at a mean of
    // zero; the dereferences below depend on it.
    if (!state.covered || !state.dewPointDrift || !state.capacitanceDrift)
        return "Settling: collecting readings";
    // The reference's drift is named first: the chamber leads, the sensor follows.
    if (!state.dewPointSettled) return "Settling: " + driftText(*state.dewPointDrift) + " °C/min";
    return "Settling: " + driftText(*state.capacitanceDrift) + " %/min";
}

}  // namespace kaldra
