// What the trend chart's axes span.

#include "app/reference/trend_chart.h"

#include <gtest/gtest.h>

namespace kaldra {
namespace {

// Checks the arithmetic behind the trend chart's axes without drawing a chart. One function turns
// the readings into the low and high ends of the value axis, another turns microsecond times into
// minutes before now, and a third picks where the minutes axis starts. Each table row pairs an
// input with ends worked out by hand.
TEST(TrendAxisRange, SpansTheValuesWithAMarginAndAtLeastTheMinimum) {
    struct Case {
        const char* name;
        std::vector<double> values;
        double minimumSpan;
        double low, high;
    };
    // A span of 40 gets 4 on each side. From 100 to 101 the margin gives only 1.2, so the minimum
    // of 20 is centred on 100.5.
    const Case cases[] = {
        {"none", {}, 0.5, 0.0, 0.5},
        {"one value: the minimum span around it", {-20.0}, 0.5, -20.25, -19.75},
        {"a wide range: a tenth of margin each side", {-40.0, 0.0}, 0.5, -44.0, 4.0},
        {"a narrow range widened to the minimum", {100.0, 101.0}, 20.0, 90.5, 110.5},
    };
    for (const Case& c : cases) {
        std::vector<TrendPoint> points;
        for (double value : c.values) points.push_back({0, value});
        const auto [low, high] = trendAxisRange(points, c.minimumSpan);
        EXPECT_NEAR(low, c.low, 1e-9) << c.name;
        EXPECT_NEAR(high, c.high, 1e-9) << c.name;
    }
}

TEST(TrendAxisRange, MinutesCountBackFromNow) {
    EXPECT_DOUBLE_EQ(minutesBefore(0, 90'000'000), -1.5);
    EXPECT_DOUBLE_EQ(minutesBefore(90'000'000, 90'000'000), 0.0);
}

TEST(TrendAxisRange, TheMinutesAxisGrowsWithTheHistoryUpToHalfAnHour) {
    struct Case {
        const char* name;
        double oldestMinutesAgo;  // negative: none
        double windowMinutes;
        double from;
    };
    // The start is at least 5 minutes back, 12.5 rounds out to 13, and 60 is cut to 30.
    const Case cases[] = {
        {"no readings", -1, 3, -5},
        {"a minute of readings", 1, 3, -5},
        {"a long stability window", 1, 8, -8},
        {"twelve and a half minutes", 12.5, 3, -13},
        {"an hour, of which half is shown", 60, 3, -30},
    };
    const std::int64_t now = 7'200'000'000;
    for (const Case& c : cases) {
        TrendChart::Trend trend;
        trend.nowUs = now;
        trend.windowMinutes = c.windowMinutes;
        if (c.oldestMinutesAgo >= 0)
            trend.dewPoint = {{now - static_cast<std::int64_t>(c.oldestMinutesAgo * 60e6), -20.0},
                              {now, -20.0}};
        EXPECT_DOUBLE_EQ(shownMinutes(trend), c.from) << c.name;
    }
}

}  // namespace
}  // namespace kaldra
