/*
 * Tests the way back from a calibration image to a table. The first point becomes row 1, and each
 * segment in use adds a row with its bound as the capacitance in pF and its parabola's value there
 * as the dew point, while the sensor ID is returned as text. Too many segments are refused before
 * the table is touched. A separate check names the first row at which capacitance and dew point
 * stop rising together.
 */
#include "calibration/image_decoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <optional>

#include "calibration/calibration_model.h"
#include "calibration/errors.h"
#include "tests/calibration/table_rows.h"

namespace kaldra {
namespace {

using testing::padded;
using testing::Rows;
using testing::rowsOf;
using testing::tableWith;

// Segment k has a constant parabola of value k and ends at k + 2 nF, so it decodes to dew point k
// and capacitance 1000 * (k + 2).
CalibrationImage imageWith(int segmentCount, float firstCapacitance, float firstDewPoint) {
    CalibrationImage image;
    image.setSegmentCount(static_cast<std::uint16_t>(segmentCount));
    image.setFirstPointCapacitance(firstCapacitance);
    image.setFirstPointDewPoint(firstDewPoint);
    // The count may exceed what the image has room for, as in the test with 37 segments. Only the
    // records that exist are written, while the stored count keeps the large number.
    for (int k = 0; k < std::min(segmentCount, CalibrationImage::MAX_SEGMENTS); ++k)
        image.setSegment(k, {static_cast<float>(k + 2), 0.0f, 0.0f, static_cast<float>(k)});
    return image;
}

// Every data row holds text, so a row that decoding fails to clear shows up as "old".
CalibrationTable tableHoldingText() {
    Rows rows;
    for (int i = 0; i < CalibrationTable::LAST_DATA_ROW; ++i) rows.emplace_back("old", "old");
    return tableWith(rows);
}

// A bound of 12.0625 nF is 12062.5 pF and gives 12062, so this half goes to the even number. Dew
// points are first cut to four significant digits and then shown with one decimal: 0.25 * 2 * 2 +
// 1233.56 = 1234.56 becomes 1235.0. The last case is 0.5 * 100 - 3 * 10 + 1 = 21.
TEST(ImageDecoding, SegmentRowsUseTheReadTextForms) {
    struct Case {
        SegmentRecord segment;
        testing::Row row;
    };
    const Case cases[] = {
        {{12.0625f, 0, 0, 0}, {"0.0", "12062"}},
        {{12.345f, 0, 0, -60.04f}, {"-60.0", "12345"}},
        {{30.0f, 0, 1, -50}, {"-20.0", "30000"}},
        {{2.0f, 0.25f, 0, 122.456f}, {"123.5", "2000"}},
        {{2.0f, 0.25f, 0, 1233.56f}, {"1235.0", "2000"}},  // four significant digits
        {{10.0f, 0.5f, -3, 1}, {"21.0", "10000"}},
    };
    for (const Case& c : cases) {
        CalibrationImage image;
        image.setSegmentCount(1);
        image.setSegment(0, c.segment);
        CalibrationTable table;
        decodeImageIntoTable(image, table);
        EXPECT_EQ(rowsOf(table)[1], c.row) << c.segment.bound;
    }
}

TEST(ImageDecoding, FirstPointAndOneRowPerSegmentReplaceTheTable) {
    CalibrationTable table = tableHoldingText();
    const std::string sensorId = decodeImageIntoTable(imageWith(2, 1.204f, -60.0f), table);
    EXPECT_EQ(rowsOf(table), padded({{"-60.0", "1204"}, {"0.0", "2000"}, {"1.0", "3000"}}));
    EXPECT_EQ(sensorId, "");
}

TEST(ImageDecoding, TwentySegmentsFillTheWholeTable) {
    CalibrationTable table;
    decodeImageIntoTable(imageWith(20, 1.0f, -80.0f), table);
    EXPECT_EQ(table.completeRowCount(), 21);
    EXPECT_EQ(table.cellText(0, 21), "19.0");
    EXPECT_EQ(table.cellText(1, 21), "21000");
}

// With a segment count of zero the first point is still written, so the result is one row and not
// an empty table.
TEST(ImageDecoding, AnAllZeroImageGivesOneRow) {
    CalibrationTable table = tableHoldingText();
    decodeImageIntoTable(CalibrationImage(), table);
    EXPECT_EQ(rowsOf(table), padded({{"0.0", "0"}}));
}

// The dew point -60.25 becomes -60,3, with its half going away from zero, unlike the half in a
// capacitance.
TEST(ImageDecoding, UsesTheTablesDecimalSeparator) {
    CalibrationTable table(',');
    decodeImageIntoTable(imageWith(1, 1.5f, -60.25f), table);
    EXPECT_EQ(rowsOf(table), padded({{"-60,3", "1500"}, {"0,0", "2000"}}));
}

// The listener is needed as well as the final comparison: it would also notice a table that was
// cleared first and then restored.
TEST(ImageDecoding, MoreSegmentsThanTheTableHoldsAreRefusedBeforeAnyChange) {
    CalibrationTable table = tableHoldingText();
    bool changed = false;
    table.setChangeListener([&] { changed = true; });
    try {
        decodeImageIntoTable(imageWith(37, 1.0f, -80.0f), table);
        ADD_FAILURE() << "no error";
    } catch (const ImageError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The calibration image holds 37 segments; at most 20 fit the table.");
    }
    EXPECT_FALSE(changed);
    EXPECT_EQ(rowsOf(table), rowsOf(tableHoldingText()));
}

// The text may fill all 12 bytes without a closing zero. Bytes after the first zero are ignored,
// even if they hold letters as in the third case.
TEST(ImageDecoding, SensorIdEndsAtTheFirstZeroByte) {
    struct Case {
        const char* bytes;  // 12 bytes
        const char* text;
    };
    for (const Case& c : {Case{"ABC123\0\0\0\0\0\0", "ABC123"},
                          Case{"K40217ZYXWVU", "K40217ZYXWVU"}, Case{"AB\0DEFGHIJKL", "AB"}}) {
        CalibrationImage image;
        for (std::size_t i = 0; i < 12; ++i)
            image.setSensorIdByte(i, static_cast<std::uint8_t>(c.bytes[i]));
        CalibrationTable table;
        EXPECT_EQ(decodeImageIntoTable(image, table), c.text);
    }
}

// The points return exactly because the segments pass through them closely enough to vanish in
// rounding to 0.1 degree and 1 pF. The ID ends after six characters, since the build leaves the
// other six bytes of the new image at zero.
TEST(ImageDecoding, AModelReadBackGivesTheTablesPoints) {
    const Rows rows = {{"-60.0", "1204"}, {"-40.0", "2518"}, {"-20.0", "5873"},
                       {"-10.5", "8555"}, {"0.0", "12460"},  {"12.3", "19871"},
                       {"20.0", "25790"}, {"35.0", "41000"}, {"60.0", "79999"}};
    CalibrationImage image;
    ASSERT_TRUE(buildCalibrationModel(tableWith(rows), "K40217", image));
    CalibrationTable table;
    EXPECT_EQ(decodeImageIntoTable(image, table), "K40217");
    EXPECT_EQ(rowsOf(table), padded(rows));
}

// Row n of the table is the first point for n = 1, else the upper point of
// segment n - 2; each case changes one row of a rising calibration.
struct OrderCase {
    const char* name;
    std::function<void(CalibrationImage&)> change;
    // Empty when the order holds in all the rows in use.
    std::optional<int> row;
};

// Equal capacitances already break the order, as in row 3 with 2.518 twice. Of two rows in the
// wrong order the later one is named, so a first point set too high is reported as row 2. A NaN
// compares false with everything, so the check must ask whether a row rises and not whether it
// falls.
TEST(ImageDecoding, NamesTheFirstRowWhereCapacitanceAndDewPointStopRisingTogether) {
    const Rows rising = {{"-60.0", "1204"},  {"-40.0", "2518"},  {"-20.0", "5873"},
                         {"0.0", "12460"},   {"20.0", "25790"},  {"40.0", "50000"}};
    CalibrationImage built;
    ASSERT_TRUE(buildCalibrationModel(tableWith(rising), "K40217", built));
    auto withBound = [](int segment, float bound) {
        return [=](CalibrationImage& image) {
            SegmentRecord record = image.segment(segment);
            record.bound = bound;
            image.setSegment(segment, record);
        };
    };
    // Changing the constant term shifts the segment's dew point and leaves its capacitance alone,
    // so the order breaks in one quantity only.
    auto withConstant = [](int segment, float c) {
        return [=](CalibrationImage& image) {
            SegmentRecord record = image.segment(segment);
            record.c = c;
            image.setSegment(segment, record);
        };
    };
    // Six rows use segments 0 to 4, so segment 7 is out of use and its bound does not matter. With
    // a count of zero there is a single row and nothing to compare.
    const OrderCase cases[] = {
        {"Rising", [](CalibrationImage&) {}, std::nullopt},
        {"CapacitanceFallsAtRow4", withBound(2, 2.0f), 4},
        {"EqualCapacitanceAtRow3", withBound(1, 2.518f), 3},
        {"DewPointFallsAtRow5", withConstant(3, -1000.0f), 5},
        {"FirstPointAboveRow2", [](CalibrationImage& image) { image.setFirstPointDewPoint(0); }, 2},
        {"NotANumberAtRow6", withConstant(4, std::numeric_limits<float>::quiet_NaN()), 6},
        // Rows beyond the segments in use are no part of the calibration.
        {"UnusedSegmentsIgnored", withBound(7, 0.5f), std::nullopt},
        {"OnlyTheFirstPoint", [](CalibrationImage& image) { image.setSegmentCount(0); },
         std::nullopt},
    };
    for (const OrderCase& c : cases) {
        // A fresh copy for each case keeps one change from carrying over into the next.
        CalibrationImage image = built;
        c.change(image);
        EXPECT_EQ(rowBreakingOrder(image), c.row) << c.name;
    }
    EXPECT_EQ(rowBreakingOrderText(5),
              "Row 5 breaks the order of the calibration: capacitance and dew point must rise "
              "together from row to row.\rThe transmitter may hold an incomplete calibration.");
}

}  // namespace
}  // namespace kaldra
