/*
 * Checks which rows of a calibration table are reported as doubtful and how the report reads. Each
 * parameterised case starts from plausible rows, usually with one replaced, and lists the row
 * numbers expected in the doubts. Two further tests fix the joined text and the reading of a
 * decimal comma.
 */
#include "calibration/table_plausibility.h"

#include <gtest/gtest.h>

#include "tests/calibration/sensor_tables.h"
#include "tests/calibration/table_rows.h"

namespace kaldra {
namespace {

using testing::Rows;
using testing::sensorRows;
using testing::tableWith;

struct DoubtCase {
    const char* name;
    Rows rows;
    std::vector<int> doubtfulRows;
};

Rows withRow(Rows rows, int row, testing::Row values) {
    // Rows are numbered from 1 and the vector from 0; the row must already exist. The list is
    // taken by value, so the caller's rows stay as they were.
    rows[row - 1] = std::move(values);
    return rows;
}

class TableDoubtsTest : public ::testing::TestWithParam<DoubtCase> {};

TEST_P(TableDoubtsTest, NamesEachDoubtfulRow) {
    const DoubtCase& c = GetParam();
    std::vector<int> rows;
    for (const TableDoubt& doubt : tableDoubts(tableWith(c.rows))) {
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        EXPECT_EQ(doubt.text.rfind("Row " + std::to_string(doubt.row) + ": ", 0), 0u) << doubt.text;
        rows.push_back(doubt.row);
    }
    // Comparing whole vectors also fixes the order and allows one doubt for a row, not several.
    EXPECT_EQ(rows, c.doubtfulRows);
}

// Each row is compared with the one just before it, so a bad row may also put its successor in
// doubt. With {"-90.0", "1400"} in row 3 the dew point falls from -75, and row 4 then drops to 499
// pF, hence {3, 4}.
INSTANTIATE_TEST_SUITE_P(
    Tables, TableDoubtsTest,
    ::testing::Values(
        DoubtCase{"PlausibleSensor", sensorRows(21), {}},
        // A capture into the wrong row: row 4 holds a drier reading than row 3.
        DoubtCase{"CaptureIntoTheWrongRow", withRow(sensorRows(8), 4, {"-65.0", "100"}), {4}},
        DoubtCase{"DewPointFallsWhileCapacitanceRises", withRow(sensorRows(5), 3, {"-90.0", "1400"}),
                  {3, 4}},
        DoubtCase{"EqualNeighbours", withRow(sensorRows(5), 3, sensorRows(5)[1]), {3}},
        DoubtCase{"ZeroCapacitance", withRow(sensorRows(4), 1, {"-80.0", "0"}), {1}},
        DoubtCase{"NegativeCapacitance", withRow(sensorRows(4), 1, {"-80.0", "-5"}), {1}},
        DoubtCase{"BelowTheTransmittersRange", withRow(sensorRows(4), 1, {"-120.0", "100"}), {1}},
        DoubtCase{"AboveTheTransmittersRange", Rows{{"-10", "1000"}, {"20", "2000"}, {"120", "3000"}},
                  {3}},
        DoubtCase{"RangeEndsAreInside", Rows{{"-110", "500"}, {"0", "2000"}, {"100", "3000"}}, {}},
        // The model is built from the complete rows from row 1 on: rows after
        // a gap are not written, so they raise no doubt.
        DoubtCase{"RowsAfterAGapAreNotWritten",
                  Rows{{"-80", "1000"}, {"-70", "1500"}, {"-60", "2000"}, {"", ""}, {"-90", "0"}},
                  {}},
        // A cell that is no number stops the look: the model refuses the table.
        DoubtCase{"NoNumberStopsTheLook",
                  Rows{{"-80", "1000"}, {"-70", "x"}, {"-90", "0"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TableDoubts, TextNamesRowsAndValuesALineEach) {
    const CalibrationTable table =
        tableWith({{"-80.0", "1000"}, {"-70.0", "0"}, {"-60.0", "2000"}, {"-65.0", "2500"}});
    // Row 2 also falls from 1000 to 0, yet only its zero capacitance is named. In row 4 the
    // capacitance rises but the dew point falls from -60 to -65. Lines are joined by a carriage
    // return, with none after the last.
    EXPECT_EQ(tableDoubtsText(tableDoubts(table)),
              "Row 2: capacitance 0 pF is not above zero.\r"
              "Row 4: capacitance and dew point do not both rise from row 3.");
}

TEST(TableDoubts, ReadsTheTablesDecimalComma) {
    EXPECT_TRUE(tableDoubts(tableWith({{"-80,5", "1000,5"}, {"-70,5", "1500,5"}, {"-60,5", "2000,5"}},
                                      ','))
                    .empty());
}

}  // namespace
}  // namespace kaldra
