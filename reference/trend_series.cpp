/*
 * Keeps time-ordered samples for a limited past and works out a least-squares slope, or a mean and
 * spread, over a stretch of them. Adding a sample keeps the order and drops what has grown too
 * old. The calculations depend on that order, since they find the start of a stretch by binary
 * search and walk forward to its end.
 */
#include "reference/trend_series.h"

#include <algorithm>
#include <cmath>

namespace kaldra {

namespace {
constexpr double MICROSECONDS_PER_MINUTE = 60e6;
}

void TrendSeries::add(std::int64_t atUs, double value) {
    // A sample at the same time as the newest is still taken. The trimming below needs no check
    // for an empty deque, since the sample just added is never too old itself.
    if (!samples_.empty() && atUs < samples_.back().atUs) return;
    samples_.push_back({atUs, value});
    while (samples_.front().atUs < atUs - TREND_KEPT_US) samples_.pop_front();
}

template <typename Visit>
void TrendSeries::forEachIn(std::int64_t fromUs, std::int64_t toUs, Visit visit) const {
    auto first = std::lower_bound(samples_.begin(), samples_.end(), fromUs,
                                  [](const TrendSample& s, std::int64_t t) { return s.atUs < t; });
    for (auto sample = first; sample != samples_.end() && sample->atUs <= toUs; ++sample)
        visit(*sample);
}

// Two passes: the means first, then the sums about them, so that values
// like 12000 pF and clock readings of days lose no precision.
std::optional<double> TrendSeries::slopePerMinute(std::int64_t fromUs, std::int64_t toUs) const {
    std::size_t count = 0;
    std::int64_t originUs = 0;
    double sumT = 0, sumV = 0;
    const auto minutes = [&](const TrendSample& sample) {
        return static_cast<double>(sample.atUs - originUs) / MICROSECONDS_PER_MINUTE;
    };
    forEachIn(fromUs, toUs, [&](const TrendSample& sample) {
        // Times are counted from the first sample of the stretch, so the differences stay small
        // before they become doubles.
        if (count == 0) originUs = sample.atUs;
        sumT += minutes(sample);
        sumV += sample.value;
        ++count;
    });
    if (count < 2) return std::nullopt;
    const double meanT = sumT / static_cast<double>(count);
    const double meanV = sumV / static_cast<double>(count);
    double spreadT = 0, together = 0;
    forEachIn(fromUs, toUs, [&](const TrendSample& sample) {
        const double t = minutes(sample) - meanT;
        spreadT += t * t;
        together += t * (sample.value - meanV);
    });
    if (spreadT <= 0) return std::nullopt;
    // Values 10.0, 10.1 and 10.2 at minutes 0, 1 and 2 give together = 0.2 and spreadT = 2, a
    // slope of 0.1 a minute.
    return together / spreadT;
}

// Two passes (mean first, then squares about it) keep the spread of values
// like 12000 pF exact enough.
TrendStatistics TrendSeries::statistics(std::int64_t fromUs, std::int64_t toUs) const {
    TrendStatistics statistics;
    double sum = 0;
    forEachIn(fromUs, toUs, [&](const TrendSample& sample) {
        sum += sample.value;
        ++statistics.count;
    });
    if (statistics.count == 0) return statistics;
    statistics.mean = sum / static_cast<double>(statistics.count);
    if (statistics.count < 2) return statistics;
    double squares = 0;
    forEachIn(fromUs, toUs, [&](const TrendSample& sample) {
        const double deviation = sample.value - statistics.mean;
        squares += deviation * deviation;
    });
    // For 10.0, 10.1 and 10.2 the squares sum to 0.02, and √(0.02 / 2) = 0.1.
    statistics.standardDeviation = std::sqrt(squares / static_cast<double>(statistics.count - 1));
    return statistics;
}

}  // namespace kaldra
