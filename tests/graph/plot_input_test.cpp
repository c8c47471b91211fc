/*
 * Checks how table cells, range edits and a model image are turned into the range and points of a
 * plot. Tables are built from text, as the cells hold it, and go either to the single reading
 * functions or through readPlotInput, which combines them. One test carries the result on into
 * plotScene to see where the curve ends in pixels. The model tests sample an image over a range
 * and compare single samples with values worked out by hand.
 */
#include "graph/plot_input.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "calibration/errors.h"
#include "graph/plot_scene.h"
#include "tests/calibration/three_segment_image.h"

namespace kaldra {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;  // dew point, capacitance

// Fills the rows from the first data row down without a gap; an empty string leaves that cell
// empty, which is how the tests make incomplete rows.
CalibrationTable tableOf(const Rows& rows, char decimalSeparator = '.') {
    CalibrationTable table(decimalSeparator);
    int row = CalibrationTable::FIRST_DATA_ROW;
    for (const auto& [dewPoint, capacitance] : rows) {
        table.setCellText(CalibrationTable::DEW_POINT_COLUMN, row, dewPoint);
        table.setCellText(CalibrationTable::CAPACITANCE_COLUMN, row, capacitance);
        ++row;
    }
    return table;
}

// Three of the six rows are complete. The others lack one cell or both, and the last has a
// capacitance far above the rest that must not reach the range.
const Rows RISING_WITH_GAPS{{"-60.0", "1204"}, {"", ""},         {"-40.0", "2518"},
                            {"-20.0", ""},     {"0.0", "12460"}, {"", "99999"}};

TEST(PlotInputTest, TablePointsAreTheCompleteRowsInOrder) {
    EXPECT_EQ(tablePoints(tableOf(RISING_WITH_GAPS)),
              (std::vector<PlotPoint>{{-60.0f, 1204.0f}, {-40.0f, 2518.0f}, {0.0f, 12460.0f}}));
    EXPECT_TRUE(tablePoints(CalibrationTable{}).empty());
}

// The range comes from two rows, not from a search for the smallest and largest values: row 1
// gives 1204 and -60, the fifth row 12460 and 0. The half-filled sixth row is passed over.
TEST(PlotInputTest, AutoscalingTakesRowOneAndTheLastCompleteRowAsTheyAre) {
    EXPECT_EQ(autoscaledRange(tableOf(RISING_WITH_GAPS)),
              (AxisRange{1204.0f, 12460.0f, -60.0f, 0.0f}));
    // One complete row gives a range of zero width on both axes.
    EXPECT_EQ(autoscaledRange(tableOf({{"-60.5", "1204.5"}})),
              (AxisRange{1204.5f, 1204.5f, -60.5f, -60.5f}));
}

// Blanks around a number and an exponent are accepted, so " 8E4 " reads as 80000. With the point
// as separator the same texts fail, since "0,5" is then no number.
TEST(PlotInputTest, RangeEditsAreReadWithTheTablesDecimalSeparator) {
    const RangeTexts texts{"0,5", " 8E4 ", "-100,25", "30"};
    EXPECT_EQ(editedRange(texts, ','), (AxisRange{0.5f, 80000.0f, -100.25f, 30.0f}));
    EXPECT_THROW(editedRange(texts, '.'), NumberConversionError);
}

TEST(PlotInputTest, AutoscaledRisingTableRunsFromCornerToCornerOfTheFrame) {
    // Both columns rise, so the first row holds both minima and the last row both maxima; only
    // then does the curve run from bottom left to top right.
    const CalibrationTable table = tableOf({{"-60.0", "1204"},
                                            {"-40.0", "2518"},
                                            {"-20.0", "5873"},
                                            {"0.0", "12460"},
                                            {"20.0", "25790"}});
    CalibrationImage unused;
    const PlotInput input = readPlotInput({PlotSource::CalibrationData, table, unused, true});
    const PlotScene scene = plotScene(input.range, input.points, 681, 841);
    ASSERT_FALSE(scene.error);
    // The curve is expected as the last operation of the scene; std::get throws if that is
    // something other than a polyline.
    const auto& curve = std::get<Polyline>(scene.operations.back()).points;
    ASSERT_EQ(curve.size(), 5u);
    EXPECT_EQ(curve.front(), (PixelPoint{27, 815}));
    EXPECT_EQ(curve.back(), (PixelPoint{667, 25}));
}

TEST(PlotInputTest, UnreadableInputFailsBeforeAnythingIsDrawn) {
    struct Case {
        const char* what;
        Rows rows;
        bool autoscaling;
        RangeTexts edits;
        PlotSource source;
        // Tells the two kinds of failure apart: text that is no number, and a number or result too
        // large for single precision, whose limit is about 3.4e38.
        bool numberError;  // else FloatingPointError "Floating point overflow"
    };
    // "8O000" contains the letter O. Autoscaling reads the table even when the model is the
    // source, so an empty table fails there too. In the last case 1e37 pF fits, but as 1e34 nF its
    // square does not.
    const Case cases[] = {
        {"range edit that is not a number",
         {},
         false,
         {"0", "8O000", "-100", "30"},
         PlotSource::CalibrationData,
         true},
        {"empty range edit",
         {},
         false,
         {"0", "80000", "", "30"},
         PlotSource::CalibrationData,
         true},
        {"complete row that is not a number",
         {{"-60", "1204"}, {"-40", "ERROR"}},
         false,
         {},
         PlotSource::CalibrationData,
         true},
        {"autoscaling with an incomplete row 1",
         {{"", "1204"}, {"-40", "2518"}},
         true,
         {},
         PlotSource::CalibrationData,
         true},
        {"autoscaling on an empty table", {}, true, {}, PlotSource::ModelSimulation, true},
        {"range edit beyond single precision",
         {},
         false,
         {"0", "1e39", "-100", "30"},
         PlotSource::CalibrationData,
         false},
        {"cell beyond single precision",
         {{"-60", "-4e38"}},
         false,
         {},
         PlotSource::CalibrationData,
         false},
        {"model sampled where x squared overflows",
         {},
         false,
         {"0", "1e37", "-100", "30"},
         PlotSource::ModelSimulation,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CalibrationTable table = tableOf(c.rows);
        CalibrationImage image;
        // Gives the model source a segment to evaluate; the cases that plot the table do not
        // depend on it.
        image.setSegmentCount(1);
        const PlotRequest request{c.source, table, image, c.autoscaling, c.edits};
        if (c.numberError) {
            EXPECT_THROW(readPlotInput(request), NumberConversionError);
        } else {
            try {
                readPlotInput(request);
                // Reached only if nothing was thrown; without it a missing error would pass
                // unnoticed.
                ADD_FAILURE() << "no error";
            } catch (const FloatingPointError& error) {
                EXPECT_STREQ(error.what(), "Floating point overflow");
            }
        }
    }
}

using testing::threeSegmentImage;

TEST(ModelPointsTest, DefaultRangeSamplesAThousandCapacitancesUpToButNotIncludingCmax) {
    const std::vector<PlotPoint> points =
        modelPoints(threeSegmentImage(), {0.0f, 80000.0f, -100.0f, 30.0f});
    ASSERT_EQ(points.size(), 1000u);
    // The step is 80000 / 1000 = 80 pF, so the last sample is 999 · 80 = 79920 and Cmax itself is
    // left out. These whole numbers are exact in single precision, which allows a plain
    // comparison.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(points[i].capacitance, 80.0f * i) << i;
    EXPECT_EQ(points.back().capacitance, 79920.0f);
}

TEST(ModelPointsTest, EachSampleUsesTheSegmentWhoseBoundLiesAboveIt) {
    // 0 to 40000 pF: sample i lies at 40·i pF.
    const std::vector<PlotPoint> points =
        modelPoints(threeSegmentImage(), {0.0f, 40000.0f, -100.0f, 30.0f});
    struct Case {
        int sample;
        float capacitance;
        float segmentConstant;
    };
    // A bound belongs to the segment above it: sample 249 at 9960 pF still gives 1, sample 250 at
    // 10000 pF gives 2. From the last bound at 30000 pF on there is no further segment, so the
    // third stays in use.
    const Case cases[] = {
        {0, 0.0f, 1.0f},       {249, 9960.0f, 1.0f},   // below the first bound
        {250, 10000.0f, 2.0f},                         // on a bound: the next segment
        {499, 19960.0f, 2.0f}, {500, 20000.0f, 3.0f},  //
        {750, 30000.0f, 3.0f}, {999, 39960.0f, 3.0f},  // at and beyond the last bound
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        EXPECT_EQ(points[c.sample].capacitance, c.capacitance);
        // The expected dew point is the segment's constant itself, so the value shows which
        // segment was chosen.
        EXPECT_EQ(points[c.sample].dewPoint, c.segmentConstant);
    }
}

TEST(ModelPointsTest, SegmentsAreEvaluatedAsQuadraticsInNanofarads) {
    CalibrationImage image;
    image.setSegmentCount(1);
    // The bound of 100 nF lies far above the 8 nF sampled here, so this one segment serves the
    // whole range.
    image.setSegment(0, {100.0f, 0.5f, -2.0f, 10.0f});
    // 8000 pF range: sample 500 is 4000 pF, x = 4 nF: 0.5·16 − 2·4 + 10.
    const std::vector<PlotPoint> points = modelPoints(image, {0.0f, 8000.0f, 0.0f, 1.0f});
    EXPECT_EQ(points[500], (PlotPoint{10.0f, 4000.0f}));
}

TEST(ModelPointsTest, ModelSourcePlotsTheImageOverTheEditedRange) {
    // The table holds a complete row on purpose: with the model as source and autoscaling off,
    // neither the range nor the points may come from it.
    const CalibrationTable table = tableOf({{"-60", "1204"}});
    const CalibrationImage image = threeSegmentImage();
    const PlotInput input = readPlotInput(
        {PlotSource::ModelSimulation, table, image, false, {"0", "40000", "-100", "30"}});
    EXPECT_EQ(input.range, (AxisRange{0.0f, 40000.0f, -100.0f, 30.0f}));
    // The points must equal a direct sampling over the range that was read, so the edits steer the
    // sampling as well as the axes.
    EXPECT_EQ(input.points, modelPoints(image, input.range));
}

}  // namespace
}  // namespace kaldra
