#pragma once
// A series of readings over time (the reference's dew point, the
// transmitter's capacitance): the last half hour of them, their drift by
// least squares and their mean and spread over a stretch of time.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace kaldra {

// Enough for a chart of the approach to a plateau and for any window.
inline constexpr std::int64_t TREND_KEPT_US = 30LL * 60 * 1'000'000;

struct TrendSample {
    std::int64_t atUs = 0;
    double value = 0;
};

struct TrendStatistics {
    std::size_t count = 0;
    double mean = 0;
    // The sample standard deviation (n - 1); 0 for fewer than two samples.
    double standardDeviation = 0;
};

class TrendSeries {
public:
    // Samples come in time order; one older than the newest is dropped.
    // Samples more than TREND_KEPT_US older than this one are let go.
    void add(std::int64_t atUs, double value);
    void clear() { samples_.clear(); }

    const std::deque<TrendSample>& samples() const { return samples_; }
    bool empty() const { return samples_.empty(); }

    // Over the samples from fromUs to toUs, both included: the least-squares
    // slope in units per minute; nothing for fewer than two samples or all
    // at one moment.
    std::optional<double> slopePerMinute(std::int64_t fromUs, std::int64_t toUs) const;
    TrendStatistics statistics(std::int64_t fromUs, std::int64_t toUs) const;

private:
    template <typename Visit>
    void forEachIn(std::int64_t fromUs, std::int64_t toUs, Visit visit) const;

    std::deque<TrendSample> samples_;
};

}  // namespace kaldra
