/*
 * Checks the arithmetic of TrendSeries against values known beforehand: the least-squares slope
 * per minute, and count, mean and standard deviation, both over a stretch between two moments.
 * Samples enter through add with times in microseconds, in rising order, and old ones fall out as
 * newer ones arrive. The queries take any stretch and count the samples at both of its ends.
 */
#include "reference/trend_series.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kaldra {
namespace {

constexpr std::int64_t SECOND = 1'000'000;
constexpr std::int64_t MINUTE = 60 * SECOND;

// value = offset + slope per minute x minutes, one sample every `step`,
// from `startUs` for `count` samples.
TrendSeries line(double offset, double slopePerMinute, std::int64_t startUs, std::int64_t step,
                 int count) {
    TrendSeries series;
    for (int i = 0; i < count; ++i) {
        const std::int64_t atUs = startUs + i * step;
        // Time counts from startUs, so the offset is the value of the first sample however late
        // the clock is.
        series.add(atUs, offset + slopePerMinute * static_cast<double>(atUs - startUs) / MINUTE);
    }
    return series;
}

TEST(TrendSeries, LeastSquaresSlopeOfKnownLines) {
    struct Case {
        double offset;
        double slope;
        std::int64_t startUs;
    };
    // Large offsets and late clocks must not cost precision.
    const Case cases[] = {{-40, 0.0, 0},
                          {-40, 0.21, 0},
                          {20, -1.5, 0},
                          {12062, 3.0, 0},
                          {-40, 0.05, 86'400LL * 30 * SECOND}};
    for (const Case& c : cases) {
        // 181 samples a second apart span exactly the three minutes asked below. The last case
        // starts after 30 days, at 2.592e12 µs; squares of such times are beyond what a double
        // holds exactly.
        const TrendSeries series = line(c.offset, c.slope, c.startUs, SECOND, 181);
        const auto slope = series.slopePerMinute(c.startUs, c.startUs + 3 * MINUTE);
        ASSERT_TRUE(slope);
        EXPECT_NEAR(*slope, c.slope, 1e-9) << c.offset << " " << c.slope;
    }
}

TEST(TrendSeries, SlopeOnlyOverTheStretchAsked) {
    TrendSeries series;
    // A ramp of 2 per minute for a minute, then flat.
    for (int s = 0; s <= 120; ++s) series.add(s * SECOND, s <= 60 ? s / 30.0 : 2.0);
    // The sample at 60 s belongs to both stretches. Its value 2.0 lies on the ramp and on the flat
    // part, so it disturbs neither slope.
    EXPECT_NEAR(*series.slopePerMinute(0, MINUTE), 2.0, 1e-9);
    EXPECT_NEAR(*series.slopePerMinute(MINUTE, 2 * MINUTE), 0.0, 1e-12);
    // Noise symmetric about a flat line leaves no slope.
    TrendSeries noisy;
    for (int s = 0; s < 100; ++s) noisy.add(s * SECOND, (s % 2 ? 0.1 : -0.1));
    // Not exactly zero, as the series starts low and ends high: the slope is about 0.0036 a
    // minute, within the tolerance.
    EXPECT_NEAR(*noisy.slopePerMinute(0, 99 * SECOND), 0.0, 0.01);
}

TEST(TrendSeries, NoSlopeWithoutTwoMoments) {
    TrendSeries series;
    EXPECT_FALSE(series.slopePerMinute(0, MINUTE));
    series.add(SECOND, 1.0);
    EXPECT_FALSE(series.slopePerMinute(0, MINUTE));
    series.add(SECOND, 2.0);
    // Two values at one moment have no spread in time, and the slope would divide by zero.
    EXPECT_FALSE(series.slopePerMinute(0, MINUTE));
    series.add(2 * SECOND, 2.0);
    EXPECT_TRUE(series.slopePerMinute(0, MINUTE));
    // The samples are at 1 and 2 s, so a stretch from 3 s on holds none.
    EXPECT_FALSE(series.slopePerMinute(3 * SECOND, MINUTE));
}

TEST(TrendSeries, StatisticsUseTheSampleStandardDeviation) {
    TrendSeries series;
    const double values[] = {2, 4, 4, 4, 5, 5, 7, 9};
    // The large offset shifts the mean but not the deviations, and shows whether precision is
    // lost.
    for (int i = 0; i < 8; ++i) series.add(i * SECOND, values[i] + 12000);
    const TrendStatistics all = series.statistics(0, 7 * SECOND);
    EXPECT_EQ(all.count, 8u);
    EXPECT_DOUBLE_EQ(all.mean, 12005.0);
    // The squared deviations from the mean add up to 32 and are divided by 7, one less than the
    // count; dividing by 8 would give 2.
    EXPECT_NEAR(all.standardDeviation, std::sqrt(32.0 / 7.0), 1e-9);
    // Both ends of the stretch are included.
    const TrendStatistics part = series.statistics(1 * SECOND, 3 * SECOND);
    // The samples at 1, 2 and 3 s, each a 4 before the offset.
    EXPECT_EQ(part.count, 3u);
    EXPECT_DOUBLE_EQ(part.standardDeviation, 0.0);
    const TrendStatistics one = series.statistics(7 * SECOND, 9 * SECOND);
    EXPECT_EQ(one.count, 1u);
    EXPECT_DOUBLE_EQ(one.mean, 12009.0);
    // A single sample has a deviation of zero, not the 0/0 of the formula.
    EXPECT_DOUBLE_EQ(one.standardDeviation, 0.0);
    EXPECT_EQ(series.statistics(10 * SECOND, 20 * SECOND).count, 0u);
}

TEST(TrendSeries, KeepsHalfAnHourInTimeOrder) {
    TrendSeries series;
    for (int s = 0; s <= 40 * 60; s += 10) series.add(s * SECOND, s);
    // With the newest sample at 40 minutes, the one exactly half an hour older is still kept.
    EXPECT_EQ(series.samples().front().atUs, 10 * MINUTE);
    EXPECT_EQ(series.samples().back().atUs, 40 * MINUTE);
    series.add(39 * MINUTE, -1);  // older than the newest: dropped
    // Still 2400 and not -1, so the late sample did not break the time order.
    EXPECT_EQ(series.samples().back().value, 40.0 * 60);
}

}  // namespace
}  // namespace kaldra
