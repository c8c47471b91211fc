/*
 * Checks how a picture size becomes a plot frame and how dew points and capacitances become pixels
 * inside it. The mapping tests share one frame, taken from plotFrame itself, so a wrong margin
 * makes them fail as well. Dew points run from left to right and capacitances from the bottom up,
 * and values that cannot be mapped must raise an error.
 */
#include "graph/plot_geometry.h"

#include <gtest/gtest.h>

#include "calibration/errors.h"

namespace kaldra {
namespace {

TEST(PlotFrameTest, LeavesMarginsByIntegerPercentages) {
    struct Case {
        int width, height;
        PlotFrame frame;
    };
    // The frame is given as left, right, top, bottom, at 4, 98, 3 and 97 percent, cut to whole
    // pixels: 841 · 97 / 100 = 815.77 gives 815.
    const Case cases[] = {
        {681, 841, {27, 667, 25, 815}},  // Image1
        {100, 100, {4, 98, 3, 97}},
        {1000, 500, {40, 980, 15, 485}},
        {0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        EXPECT_EQ(plotFrame(c.width, c.height), c.frame);
    }
    EXPECT_EQ(plotFrame(681, 841).width(), 640);
    EXPECT_EQ(plotFrame(681, 841).height(), 790);
}

const AxisRange DEFAULT_RANGE{0.0f, 80000.0f, -100.0f, 30.0f};
const PlotFrame IMAGE1_FRAME = plotFrame(681, 841);

TEST(PlotMappingTest, RangeEndsLandOnFrameEdgesAndFractionsTruncateTowardZero) {
    struct Case {
        const char* what;
        long double value;
        int pixel;
    };
    // The distance from the left edge is truncated before the edge is added: -100.15 lies 0.74 px
    // to the left, which becomes 0 and gives 27, not 26. Values outside the range are not clamped:
    // 195 · 640 / 130 = 960, plus 27 is 987.
    const Case dewPoints[] = {
        {"DPmin on the left edge", -100.0L, 27},
        {"DPmax on the right edge", 30.0L, 667},
        {"0.74 px right of the edge truncates, not rounds", -99.85L, 27},
        {"0.74 px left of the edge truncates toward zero, not down", -100.15L, 27},
        {"beyond DPmax", 95.0L, 987},
    };
    for (const Case& c : dewPoints) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dewPointToX(c.value, DEFAULT_RANGE, IMAGE1_FRAME), c.pixel);
    }
    const Case capacitances[] = {
        {"Cmin on the bottom edge", 0.0L, 815},
        {"Cmax on the top edge", 80000.0L, 25},
        {"0.99 px above the bottom truncates", 100.0L, 815},
        {"0.99 px below the bottom truncates toward zero", -100.0L, 815},
        {"middle", 40000.0L, 420},
    };
    for (const Case& c : capacitances) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(capacitanceToY(c.value, DEFAULT_RANGE, IMAGE1_FRAME), c.pixel);
    }
}

// Distance and width both change sign, so -100 gives -130 · 640 / -130 = 640 and lands on the
// right edge.
TEST(PlotMappingTest, ReversedRangeMirrorsTheAxis) {
    const AxisRange reversed{80000.0f, 0.0f, 30.0f, -100.0f};
    EXPECT_EQ(dewPointToX(30.0L, reversed, IMAGE1_FRAME), 27);
    EXPECT_EQ(dewPointToX(-100.0L, reversed, IMAGE1_FRAME), 667);
    EXPECT_EQ(capacitanceToY(80000.0L, reversed, IMAGE1_FRAME), 815);
    EXPECT_EQ(capacitanceToY(0.0L, reversed, IMAGE1_FRAME), 25);
}

TEST(PlotMappingTest, UnmappableValuesRaiseFloatingPointErrors) {
    struct Case {
        const char* what;
        AxisRange range;
        long double dewPoint;
        const char* message;
    };
    // On an axis of no width, 20 - 10 leaves 10 / 0, while 10 - 10 leaves 0 / 0, which is a
    // different error.
    const Case cases[] = {
        {"zero-width axis", {0, 1, 10, 10}, 20.0L, "Floating point division by zero"},
        {"zero-width axis at its own value",
         {0, 1, 10, 10},
         10.0L,
         "Invalid floating point operation"},
        {"position beyond any pixel", {0, 1, 0, 1e-30f}, -20.0L, "Floating point overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            dewPointToX(c.dewPoint, c.range, IMAGE1_FRAME);
            ADD_FAILURE() << "no error";
        } catch (const FloatingPointError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
    EXPECT_THROW(capacitanceToY(5.0L, {5, 5, 0, 1}, IMAGE1_FRAME), FloatingPointError);
}

}  // namespace
}  // namespace kaldra
