// What the trend chart's axes span.

#include "app/trend_chart.h"

#include <gtest/gtest.h>

namespace kaldra {
namespace {

TEST(TrendAxisRange, SpansTheValuesWithAMarginAndAtLeastTheMinimum) {
    struct Case {
        const char* name;
        std::vector<double> values;
        double minimumSpan;
        double low, high;
    };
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

}  // namespace
}  // namespace kaldra
