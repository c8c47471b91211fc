/*
 * Tests which grid lines, labels, titles and curve points make up a plot, and at which pixels, for
 * given axis ranges. plotScene turns a range, measured points and a picture size into one ordered
 * list of operations plus an optional error; sortOut splits that list by kind and direction, so
 * that lines and labels can be compared by index. The order of the list matters, since a grey
 * label counts towards the axis of the grid line before it. Capacitance ranges are given in pF,
 * but lines and labels count in nF.
 */
#include "graph/plot_scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kaldra {
namespace {

// At this picture size the frame runs from x 27 to 667 and from y 25 to 815, 640 by 790 pixels.
// The pixel positions expected below rest on these numbers and change with the size.
constexpr int WIDTH = 681;  // Image1
constexpr int HEIGHT = 841;
const AxisRange DEFAULT_RANGE{0.0f, 80000.0f, -100.0f, 30.0f};

// The scene's operations sorted by what they show. Grey labels belong to the
// grid lines they follow.
struct SortedScene {
    std::vector<GridLine> dewPointLines;     // vertical
    std::vector<GridLine> capacitanceLines;  // horizontal
    std::vector<Label> dewPointLabels;
    std::vector<Label> capacitanceLabels;
    std::vector<Label> titles;
    std::vector<Polyline> curves;
};

SortedScene sortOut(const PlotScene& scene) {
    SortedScene sorted;
    bool afterVertical = true;
    for (const PlotOperation& operation : scene.operations) {
        if (const auto* line = std::get_if<GridLine>(&operation)) {
            // Equal x at both ends means a vertical line, so a dew-point one. The flag outlives
            // this operation: the grey labels that follow go to the same axis until another grid
            // line changes it.
            afterVertical = line->from.x == line->to.x;
            (afterVertical ? sorted.dewPointLines : sorted.capacitanceLines).push_back(*line);
        } else if (const auto* label = std::get_if<Label>(&operation)) {
            // Colour has to be tested before direction: the titles come after the grid and would
            // otherwise count as labels of the last line's axis.
            if (label->colour == TITLE_BLACK)
                sorted.titles.push_back(*label);
            else
                (afterVertical ? sorted.dewPointLabels : sorted.capacitanceLabels)
                    .push_back(*label);
        } else {
            // std::get throws if the operation is not a Polyline, so a further kind of operation
            // would fail the tests here instead of being dropped unnoticed.
            sorted.curves.push_back(std::get<Polyline>(operation));
        }
    }
    return sorted;
}

std::vector<std::string> texts(const std::vector<Label>& labels) {
    std::vector<std::string> result;
    for (const Label& label : labels) result.push_back(label.text);
    return result;
}

// Both ends are included when the step meets them: 21, 60, 3 gives "21", "24" ... "60". The step
// must be positive, or the loop would not end.
std::vector<std::string> numbers(int first, int last, int step) {
    std::vector<std::string> result;
    for (int value = first; value <= last; value += step) result.push_back(std::to_string(value));
    return result;
}

TEST(PlotSceneTest, DefaultRangeOnImage1) {
    const SortedScene scene = sortOut(plotScene(DEFAULT_RANGE, {}, WIDTH, HEIGHT));

    // Dew point: lines -120 ... 30, the first two left of the picture, -100 on
    // the frame's left edge and 30 on its right edge; no label under 30.
    ASSERT_EQ(scene.dewPointLines.size(), 16u);
    // -120 lies 20 of the range's 130 degrees left of the frame: 20 / 130 * 640 is about 98
    // pixels, more than the 27 in front of the frame. Lines outside the frame stay in the scene.
    EXPECT_LT(scene.dewPointLines[0].from.x, 0);
    EXPECT_LT(scene.dewPointLines[1].from.x, 0);
    EXPECT_EQ(scene.dewPointLines[2], (GridLine{{27, 25}, {27, 815}}));
    EXPECT_EQ(scene.dewPointLines[15], (GridLine{{667, 25}, {667, 815}}));
    EXPECT_EQ(texts(scene.dewPointLabels), numbers(-120, 20, 10));
    EXPECT_EQ(scene.dewPointLabels[2], (Label{{22, 815}, "-100", GRID_GREY}));

    // Capacitance: step 5, 0 on the bottom edge, 80 on the top edge.
    ASSERT_EQ(scene.capacitanceLines.size(), 17u);
    EXPECT_EQ(scene.capacitanceLines.front(), (GridLine{{27, 815}, {667, 815}}));
    EXPECT_EQ(scene.capacitanceLines.back(), (GridLine{{27, 25}, {667, 25}}));
    EXPECT_EQ(texts(scene.capacitanceLabels), numbers(0, 80, 5));
    // A capacitance label starts 8 pixels above its line: 815 - 8 = 807 at the bottom, 25 - 8 = 17
    // at the top.
    EXPECT_EQ(scene.capacitanceLabels.front(), (Label{{3, 807}, "0", GRID_GREY}));
    EXPECT_EQ(scene.capacitanceLabels.back(), (Label{{3, 17}, "80", GRID_GREY}));

    // The short titles where the axes' labels end; what they stand for inside
    // the frame, the capacitance axis's top left, the dew point's bottom right.
    EXPECT_EQ(scene.titles,
              (std::vector<Label>{{{633, 815}, "DP[°C]", TITLE_BLACK},
                                  {{3, 2}, "C[nF]", TITLE_BLACK},
                                  {{31, 29}, "Capacitance [nF] (1 nF = 1000 pF)", TITLE_BLACK},
                                  {{663, 797}, "Dew point [°C]", TITLE_BLACK, true}}));
    // The scene holds a curve even when no points were given; it is just empty.
    ASSERT_EQ(scene.curves.size(), 1u);
    EXPECT_TRUE(scene.curves[0].points.empty());
}

// The first line is two steps below the minimum divided by 10, but not below -130: -95.5 gives -9,
// then -11, so -110. The last is the maximum divided by 10, at most 30. Labels stop one step
// before that quotient, so 25.5 gives a line at 20 but a last label at 10.
TEST(PlotSceneTest, DewPointGridFollowsTheRangeWithDivisionTowardZero) {
    struct Case {
        float dewPointMin, dewPointMax;
        int firstLine, lastLine, lastLabel;
    };
    const Case cases[] = {
        {-100.0f, 30.0f, -120, 30, 20},
        {-95.5f, 30.0f, -110, 30, 20},  // -95 div 10 is -9, not -10
        {-3.0f, 0.0f, -20, 0, -10},     // -3 div 10 is 0
        {-40.0f, 25.5f, -60, 20, 10},
        {5.0f, 25.0f, -20, 20, 10},
        {-200.0f, 100.0f, -130, 30, 30},  // all 17 candidates, 30 labelled too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dewPointMin << " .. " << c.dewPointMax);
        const AxisRange range{0.0f, 80000.0f, c.dewPointMin, c.dewPointMax};
        const SortedScene scene = sortOut(plotScene(range, {}, WIDTH, HEIGHT));
        EXPECT_EQ(scene.dewPointLines.size(),
                  static_cast<size_t>((c.lastLine - c.firstLine) / 10 + 1));
        EXPECT_EQ(texts(scene.dewPointLabels), numbers(c.firstLine, c.lastLabel, 10));
        // An unlabelled line can only be the last one, so label k belongs to line k.
        for (size_t k = 0; k < scene.dewPointLabels.size(); ++k)
            EXPECT_EQ(scene.dewPointLabels[k].topLeft,
                      (PixelPoint{scene.dewPointLines[k].from.x - 5, 815}));
    }
}

// The expected steps follow (max - min) / 20000 + 1 with the quotient cut toward zero: 80000 gives
// 4 + 1 = 5, 200000 gives 11, and 20000 down to 0 gives -1 + 1 = 0, which is replaced by 1. Lines
// are the multiples of the step from 0 nF up that lie between the limits in whole nF, so 500 pF
// still admits the line at 0.
TEST(PlotSceneTest, CapacitanceGridStepAndLines) {
    struct Case {
        float capacitanceMin, capacitanceMax;
        long long step;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0.0f, 80000.0f, 5, numbers(0, 80, 5)},
        {20000.0f, 60000.0f, 3, numbers(21, 60, 3)},  // n itself is a multiple of 3
        {500.0f, 9500.0f, 1, numbers(0, 9, 1)},
        {0.0f, 19999.0f, 1, numbers(0, 19, 1)},
        {-5000.0f, 5000.0f, 1, numbers(0, 5, 1)},
        {0.0f, 200000.0f, 11, numbers(0, 99, 11)},  // nothing above 100 nF
        {80000.0f, 0.0f, -3, {}},                   // reversed: no n lies between
        {20000.0f, 0.0f, 1, {}},                    // a step of 0 becomes 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacitanceMin << " .. " << c.capacitanceMax);
        const AxisRange range{c.capacitanceMin, c.capacitanceMax, -100.0f, 30.0f};
        EXPECT_EQ(capacitanceGridStep(range), c.step);
        const SortedScene scene = sortOut(plotScene(range, {}, WIDTH, HEIGHT));
        EXPECT_EQ(texts(scene.capacitanceLabels), c.lines);
        // Must stop the test on a mismatch, because the loop below indexes the lines by the
        // expected count.
        ASSERT_EQ(scene.capacitanceLines.size(), c.lines.size());
        for (size_t k = 0; k < c.lines.size(); ++k)
            EXPECT_EQ(scene.capacitanceLabels[k].topLeft,
                      (PixelPoint{3, scene.capacitanceLines[k].from.y - 8}));
    }
}

// The grid's conditions and step hold for any finite range; only a pixel
// position has to fit an int.
TEST(PlotSceneTest, GridConditionsTakeRangesBeyondWholeNumbers) {
    struct Case {
        AxisRange range;
        long long step;
        size_t dewPointLines;
        std::vector<std::string> capacitanceLines;
    };
    // In the last two cases the width, 6e38, is more than a float can hold, and the expected steps
    // are 1 plus or minus 10^18, so the quotient is held at that bound. With steps this large, 0
    // is the one multiple left in range, and none is when the range is reversed.
    const Case cases[] = {
        {{0.0f, 80000.0f, -100.0f, 3e9f}, 5, 16, numbers(0, 80, 5)},
        {{0.0f, 80000.0f, -1e20f, 30.0f}, 5, 17, numbers(0, 80, 5)},
        {{0.0f, 80000.0f, 3e9f, 4e9f}, 5, 0, numbers(0, 80, 5)},
        {{0.0f, 1e15f, -100.0f, 30.0f}, 49999999350LL, 16, {"0"}},
        {{-3e38f, 3e38f, -100.0f, 30.0f}, 1000000000000000001LL, 16, {"0"}},
        {{3e38f, -3e38f, -100.0f, 30.0f}, -999999999999999999LL, 16, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range.capacitanceMin << " .. " << c.range.capacitanceMax
                                        << ", " << c.range.dewPointMin << " .. "
                                        << c.range.dewPointMax);
        const PlotScene scene = plotScene(c.range, {}, WIDTH, HEIGHT);
        // The message after << is evaluated only when the check fails, so error is not
        // dereferenced while it is empty.
        EXPECT_FALSE(scene.error) << scene.error->what();
        EXPECT_EQ(capacitanceGridStep(c.range), c.step);
        const SortedScene sorted = sortOut(scene);
        EXPECT_EQ(sorted.dewPointLines.size(), c.dewPointLines);
        EXPECT_EQ(texts(sorted.capacitanceLabels), c.capacitanceLines);
        EXPECT_EQ(sorted.titles.size(), 4u);
    }
}

// 500 pF counts as 0 nF, so the line at 0 is drawn although it lies under the range: 500 / 9000 of
// the frame's 790 pixels is 43.9, cut to 43 below the bottom edge at 815.
TEST(PlotSceneTest, ZeroNanofaradLineOfANarrowRangeLiesBelowTheFrame) {
    const SortedScene scene =
        sortOut(plotScene({500.0f, 9500.0f, -100.0f, 30.0f}, {}, WIDTH, HEIGHT));
    ASSERT_FALSE(scene.capacitanceLines.empty());
    EXPECT_EQ(scene.capacitanceLines.front().from.y, 858);  // 815 + Trunc(43.9)
}

TEST(PlotSceneTest, CurveJoinsThePointsInOrderAfterGridAndTitles) {
    // The third point lies between the other two, so sorting by dew point would show. It is
    // halfway along both axes: 27 + 320 = 347 and 815 - 395 = 420.
    const std::vector<PlotPoint> points{{-100.0f, 0.0f}, {30.0f, 80000.0f}, {-35.0f, 40000.0f}};
    const PlotScene scene = plotScene(DEFAULT_RANGE, points, WIDTH, HEIGHT);
    EXPECT_FALSE(scene.error);
    ASSERT_FALSE(scene.operations.empty());
    EXPECT_EQ(std::get<Polyline>(scene.operations.back()).points,
              (std::vector<PixelPoint>{{27, 815}, {667, 25}, {347, 420}}));
    EXPECT_EQ(std::get<Label>(scene.operations[scene.operations.size() - 2]).text,
              DEW_POINT_AXIS_TITLE);
}

TEST(PlotSceneTest, ErrorsStopTheSceneAndKeepWhatCameBefore) {
    struct Case {
        const char* what;
        AxisRange range;
        std::vector<PlotPoint> points;
        const char* message;
        size_t dewPointLines, capacitanceLines, titles, curves, curvePoints;
    };
    // The expected counts show the drawing order: dew-point grid, capacitance grid, titles, curve.
    // With a width of zero the message depends on the dividend: 5000 - 5000 gives 0 / 0, an
    // invalid operation, while 5000 - 5500 gives -500 / 0, a division by zero. At 500 degrees no
    // grid line qualifies, so the error first appears at the curve, which is already in the scene
    // without points.
    const Case cases[] = {
        {"zero dew-point width: the first grid line fails",
         {0, 80000, 10, 10},
         {{10, 0}},
         "Floating point division by zero",
         0,
         0,
         0,
         0,
         0},
        {"zero capacitance width on a grid value: dew-point grid kept",
         {5000, 5000, -100, 30},
         {{10, 5000}},
         "Invalid floating point operation",
         16,
         0,
         0,
         0,
         0},
        {"zero capacitance width between grid values",
         {5500, 5500, -100, 30},
         {},
         "Floating point division by zero",
         16,
         0,
         0,
         0,
         0},
        {"zero dew-point width off the grid: the curve's first point fails",
         {0, 80000, 500, 500},
         {{500, 100}, {500, 200}},
         "Invalid floating point operation",
         0,
         17,
         4,
         1,
         0},
        {"point too far off for a pixel: the curve up to it stays",
         DEFAULT_RANGE,
         {{0, 40000}, {10, 50000}, {20, 1e12f}, {30, 60000}},
         "Floating point overflow",
         16,
         17,
         4,
         1,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlotScene scene = plotScene(c.range, c.points, WIDTH, HEIGHT);
        ASSERT_TRUE(scene.error);
        EXPECT_STREQ(scene.error->what(), c.message);
        const SortedScene sorted = sortOut(scene);
        EXPECT_EQ(sorted.dewPointLines.size(), c.dewPointLines);
        EXPECT_EQ(sorted.capacitanceLines.size(), c.capacitanceLines);
        EXPECT_EQ(sorted.titles.size(), c.titles);
        // Guards the access to curves[0] below; scenes that failed in the grid have no curve at
        // all.
        ASSERT_EQ(sorted.curves.size(), c.curves);
        if (c.curves) {
            EXPECT_EQ(sorted.curves[0].points.size(), c.curvePoints);
        }
    }
}

}  // namespace
}  // namespace kaldra
