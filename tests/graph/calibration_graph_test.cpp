#include "graph/calibration_graph.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calibration/errors.h"

namespace kaldra {
namespace {

const QColor GREY(128, 128, 128);
const QColor WHITE(Qt::white);
const QColor RED(Qt::red);
const QColor BLUE(Qt::blue);

// Fonts and painting on images need a Gui application; one serves every test.
void ensureGuiApplication() {
    static int argc = 1;
    static char name[] = "kaldra_graph_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication application(argc, argv);
}

using Rows = std::vector<std::pair<std::string, std::string>>;

class CalibrationGraphTest : public testing::Test {
protected:
    void SetUp() override {
        ensureGuiApplication();
        graph.setPictureListener([this](const QImage& picture) { shown.push_back(picture); });
    }

    void fill(const Rows& rows) {
        table.clearDataRows();
        int row = CalibrationTable::FIRST_DATA_ROW;
        for (const auto& [dewPoint, capacitance] : rows) {
            table.setCellText(CalibrationTable::DEW_POINT_COLUMN, row, dewPoint);
            table.setCellText(CalibrationTable::CAPACITANCE_COLUMN, row, capacitance);
            ++row;
        }
    }

    void plotTable(const QColor& colour, const RangeTexts& edits = {}) {
        graph.plotGraph({PlotSource::CalibrationData, table, simulationImage, false, edits},
                        graphRescale, colour);
    }

    QColor pixel(int x, int y) const { return graph.picture().pixelColor(x, y); }

    int countInColumn(int x, int top, int bottom, const QColor& colour) const {
        int count = 0;
        for (int y = top; y <= bottom; ++y) count += pixel(x, y) == colour;
        return count;
    }

    int countInRow(int y, int left, int right, const QColor& colour) const {
        int count = 0;
        for (int x = left; x <= right; ++x) count += pixel(x, y) == colour;
        return count;
    }

    CalibrationTable table;
    CalibrationImage simulationImage;
    CalibrationGraph graph;
    bool graphRescale = false;
    std::vector<QImage> shown;
};

// Rows that draw horizontal curves across the whole frame at y = 411 (41000 pF)
// and y = 213 (61000 pF), clear of the grid lines.
const Rows LOW_FLAT{{"-100", "41000"}, {"30", "41000"}};
const Rows HIGH_FLAT{{"-100", "61000"}, {"30", "61000"}};

TEST_F(CalibrationGraphTest, FirstPlotMakesAWhitePictureWithDottedGreyGridOnTheFrameEdges) {
    EXPECT_FALSE(graph.hasPicture());
    plotTable(RED);
    ASSERT_TRUE(graph.hasPicture());
    EXPECT_EQ(graph.picture().size(), QSize(681, 841));
    ASSERT_EQ(shown.size(), 1u);

    // The -100 and 30 dew-point lines and the 0 and 80 nF lines: grey dots
    // with white between them.
    for (int x : {27, 667}) {
        SCOPED_TRACE(x);
        EXPECT_GT(countInColumn(x, 25, 815, GREY), 100);
        EXPECT_GT(countInColumn(x, 25, 815, WHITE), 100);
    }
    for (int y : {815, 25}) {
        SCOPED_TRACE(y);
        EXPECT_GT(countInRow(y, 27, 667, GREY), 100);
        EXPECT_GT(countInRow(y, 27, 667, WHITE), 100);
    }
    EXPECT_EQ(pixel(300, 500), WHITE);
}

TEST_F(CalibrationGraphTest, CurveIsDrawnSolidInTheChosenColour) {
    fill(LOW_FLAT);
    plotTable(RED);
    EXPECT_EQ(pixel(300, 411), RED);
    EXPECT_EQ(countInRow(411, 28, 666, RED), 666 - 28 + 1);  // over the grid dots too
}

TEST_F(CalibrationGraphTest, PlotsAccumulateUntilGraphRescaleEmptiesThePicture) {
    fill(LOW_FLAT);
    plotTable(RED);
    fill(HIGH_FLAT);
    plotTable(BLUE);
    EXPECT_EQ(pixel(300, 411), RED);
    EXPECT_EQ(pixel(300, 213), BLUE);

    graphRescale = true;
    plotTable(BLUE);
    EXPECT_FALSE(graphRescale);
    EXPECT_EQ(pixel(300, 411), WHITE);
    EXPECT_EQ(pixel(300, 213), BLUE);
}

// A new size draws the picture again: the same plots, in their colours and
// order, as a graph of that size would have drawn them; only what the
// picture showed, not what was cleared before.
TEST_F(CalibrationGraphTest, ANewSizeDrawsThePicturesPlotsAgainAtThatSize) {
    const QSize smaller(500, 320);
    CalibrationGraph atThatSize(smaller);
    bool rescale = false;
    auto plotBoth = [&](const QColor& colour, const Rows& rows) {
        fill(rows);
        plotTable(colour);
        atThatSize.plotGraph({PlotSource::CalibrationData, table, simulationImage, false, {}},
                             rescale, colour);
    };
    fill(HIGH_FLAT);
    plotTable(BLUE);
    graph.emptyPicture();
    plotBoth(RED, LOW_FLAT);
    plotBoth(BLUE, HIGH_FLAT);

    graph.resize(smaller);
    EXPECT_EQ(graph.size(), smaller);
    EXPECT_EQ(graph.picture(), atThatSize.picture());
    EXPECT_EQ(shown.back(), graph.picture());

    graph.emptyPicture();
    graph.resize(QSize(640, 480));
    EXPECT_FALSE(graph.hasPicture());
}

TEST_F(CalibrationGraphTest, EmptyPictureLeavesNoneUntilTheNextPlot) {
    fill(LOW_FLAT);
    plotTable(RED);
    graph.emptyPicture();
    EXPECT_FALSE(graph.hasPicture());
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back().isNull());

    fill(HIGH_FLAT);
    plotTable(BLUE);
    EXPECT_EQ(pixel(300, 411), WHITE);
    EXPECT_EQ(pixel(300, 213), BLUE);
}

TEST_F(CalibrationGraphTest, UnreadableNumbersChangeNeitherPictureNorFlag) {
    struct Case {
        const char* what;
        Rows rows;
        RangeTexts edits;
    };
    const Case cases[] = {
        {"bad range edit", LOW_FLAT, {"0", "80000", "-100", "thirty"}},
        {"bad complete row", {{"-100", "41000"}, {"30", "4l000"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill(HIGH_FLAT);
        graphRescale = false;
        plotTable(BLUE);
        const QImage before = graph.picture().copy();
        const size_t shownBefore = shown.size();

        fill(c.rows);
        graphRescale = true;
        EXPECT_THROW(plotTable(RED, c.edits), NumberConversionError);
        EXPECT_TRUE(graphRescale);
        EXPECT_EQ(graph.picture(), before);
        EXPECT_EQ(shown.size(), shownBefore);
    }
}

TEST_F(CalibrationGraphTest, ZeroWidthRangeRaisesAfterDrawingWhatCameBefore) {
    fill(LOW_FLAT);
    plotTable(RED);

    // Equal capacitance edits on a grid value: the dew-point grid is drawn,
    // then the first capacitance line divides zero by zero.
    graphRescale = true;
    try {
        plotTable(RED, {"5000", "5000", "-100", "30"});
        ADD_FAILURE() << "no error";
    } catch (const FloatingPointError& error) {
        EXPECT_STREQ(error.what(), "Invalid floating point operation");
    }
    EXPECT_FALSE(graphRescale);
    ASSERT_TRUE(graph.hasPicture());
    EXPECT_EQ(shown.back(), graph.picture());
    EXPECT_EQ(pixel(300, 411), WHITE);                 // emptied first
    EXPECT_GT(countInColumn(27, 25, 815, GREY), 100);  // dew-point grid
    // No 40 nF line at y = 420 between the -50 and -40 dew-point lines.
    EXPECT_EQ(countInRow(420, 280, 315, GREY), 0);
}

}  // namespace
}  // namespace kaldra
