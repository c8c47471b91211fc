/*
 * Tests the calibration table: a grid of two text columns, a fixed heading in row 0 and data rows
 * 1 to 21, with cells addressed by column first and then row. Cells hold plain text, which is
 * turned into a number only when one is asked for, with the decimal separator given at
 * construction. Inserting and deleting work at the current row and move whole rows, together with
 * any captured spread. Row tests compare all the data rows with an expected list padded with empty
 * ones, so a stray change in another row fails too.
 */
#include "calibration/calibration_table.h"

#include <gtest/gtest.h>

#include "calibration/errors.h"
#include "tests/calibration/table_rows.h"

namespace kaldra {
namespace {

using testing::padded;
using testing::Rows;
using testing::rowsOf;
using testing::tableWith;

// Row 1 is -75 and 1000, row 21 is 25 and 21000. No two rows are alike, so a row moved to the
// wrong place shows.
Rows fullTable() {
    Rows rows;
    for (int i = 1; i <= CalibrationTable::LAST_DATA_ROW; ++i)
        rows.emplace_back(std::to_string(-80 + 5 * i), std::to_string(1000 * i));
    return rows;
}

// The four queries treat gaps differently. complete counts rows from the top until one lacks a
// cell, and used counts until one is wholly empty. lastDewPoint and lastComplete look past gaps
// for the last row with a dew point or with both cells. Where no row fits, lastDewPoint is 0 but
// lastComplete is 1.
struct QueryCase {
    const char* name;
    Rows rows;
    int complete;
    int used;
    int lastDewPoint;
    int lastComplete;
};
// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class TableQueries : public ::testing::TestWithParam<QueryCase> {};

TEST_P(TableQueries, CountAndFindRowsAsEachReaderNeeds) {
    const QueryCase& c = GetParam();
    const CalibrationTable table = tableWith(c.rows);
    EXPECT_EQ(table.completeRowCount(), c.complete);
    EXPECT_EQ(table.usedRowCount(), c.used);
    EXPECT_EQ(table.lastDewPointRow(), c.lastDewPoint);
    EXPECT_EQ(table.lastCompleteRow(), c.lastComplete);
}

// In GapAfterRow3 both counts stop at the empty row 4, while the two searches reach row 6. In
// HalfFilledSecondRow the lone dew point makes row 2 used but not complete. In
// CapacitanceOnlyFirstRow the complete count is 0 at once, yet row 2 is still found as the last
// complete one.
INSTANTIATE_TEST_SUITE_P(
    Tables, TableQueries,
    ::testing::Values(
        QueryCase{"Empty", {}, 0, 0, 0, 1},
        QueryCase{"GapAfterRow3",
                  {{"-60", "1"}, {"-40", "2"}, {"-20", "3"}, {"", ""}, {"0", "4"}, {"20", "5"}},
                  3,
                  3,
                  6,
                  6},
        QueryCase{"HalfFilledSecondRow", {{"-60", "1"}, {"-40", ""}}, 1, 2, 2, 1},
        QueryCase{"CapacitanceOnlyFirstRow", {{"", "1"}, {"-40", "2"}}, 0, 2, 2, 2},
        QueryCase{"Full", fullTable(), 21, 21, 21, 21}),
    [](const auto& info) { return std::string(info.param.name); });

// Writes to the heading row, to row 22 or to a third column are dropped without an error, and
// reads outside the grid give an empty text. Callers therefore get no sign that a position was
// wrong.
TEST(CalibrationTable, HasFixedHeadingsAndNothingOutsideTheGrid) {
    CalibrationTable table;
    table.setCellText(0, 0, "changed");
    table.setCellText(0, 22, "outside");
    table.setCellText(2, 1, "outside");
    EXPECT_EQ(table.cellText(0, 0), "Dew Point [°C]");
    EXPECT_EQ(table.cellText(1, 0), "Capacitance [pF]");
    EXPECT_EQ(table.cellText(0, 22), "");
    EXPECT_EQ(table.cellText(0, -1), "");
    EXPECT_EQ(table.cellText(2, 1), "");
}

TEST(CalibrationTable, CurrentRowIsAlwaysADataRow) {
    CalibrationTable table;
    EXPECT_EQ(table.currentRow(), 1);
    table.setCurrentRow(0);
    EXPECT_EQ(table.currentRow(), 1);
    // The current row was 1, so getting 21 shows that a row past the end is moved to the nearest
    // data row and not just ignored.
    table.setCurrentRow(22);
    EXPECT_EQ(table.currentRow(), 21);
}

TEST(CalibrationTable, ClearDataRowsKeepsTheHeadings) {
    CalibrationTable table = tableWith(fullTable());
    table.clearDataRows();
    EXPECT_EQ(rowsOf(table), padded({}));
    EXPECT_EQ(table.cellText(0, 0), "Dew Point [°C]");
}

// Shared by the delete and insert tests. Both row lists may be short, as they are padded before
// comparing, and currentRow counts from 1.
struct RowOperationCase {
    const char* name;
    Rows before;
    int currentRow;
    Rows after;
};
// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const RowOperationCase& c, std::ostream* os) { *os << c.name; }

class DeleteRow : public ::testing::TestWithParam<RowOperationCase> {};

// The current row keeps its number, so after a delete it holds what was the row below. Deleting
// row 21 only empties it, as nothing can move up.
TEST_P(DeleteRow, MovesTheRowsBelowUpAndEmptiesRow21) {
    const RowOperationCase& c = GetParam();
    CalibrationTable table = tableWith(c.before);
    table.setCurrentRow(c.currentRow);
    table.deleteRow();
    EXPECT_EQ(rowsOf(table), padded(c.after));
    EXPECT_EQ(table.currentRow(), c.currentRow);
}

Rows fullTableWithoutLastRow() {
    Rows rows = fullTable();
    rows.pop_back();
    return rows;
}

// The row counts from 1 and the vector from 0, so row 7 is erased at index 6.
Rows fullTableWithoutRow(int row) {
    Rows rows = fullTable();
    rows.erase(rows.begin() + (row - 1));
    return rows;
}

// Capacitances such as "a" show that moving rows does not read the cells as numbers. An empty
// current row is deleted like any other, which closes the gap.
INSTANTIATE_TEST_SUITE_P(
    Tables, DeleteRow,
    ::testing::Values(RowOperationCase{"LastRow", fullTable(), 21, fullTableWithoutLastRow()},
                      RowOperationCase{"MiddleRowOfFullTable", fullTable(), 7,
                                       fullTableWithoutRow(7)},
                      RowOperationCase{"FirstOfFive",
                                       {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}},
                                       1,
                                       {{"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}}},
                      RowOperationCase{"EmptyRowClosesTheGap",
                                       {{"1", "a"}, {"", ""}, {"3", "c"}},
                                       2,
                                       {{"1", "a"}, {"3", "c"}}},
                      RowOperationCase{"EmptyTable", {}, 5, {}}),
    [](const auto& info) { return std::string(info.param.name); });

class InsertRow : public ::testing::TestWithParam<RowOperationCase> {};

// Inserting leaves the new empty row as the current one, and the row that was there is now one
// below.
TEST_P(InsertRow, MovesTheCurrentRowAndThoseBelowDown) {
    const RowOperationCase& c = GetParam();
    CalibrationTable table = tableWith(c.before);
    table.setCurrentRow(c.currentRow);
    EXPECT_TRUE(table.insertRow());
    EXPECT_EQ(rowsOf(table), padded(c.after));
    EXPECT_EQ(table.currentRow(), c.currentRow);
}

// With row 21 as the current row and already empty, an insert changes no text but still reports
// success.
INSTANTIATE_TEST_SUITE_P(
    Tables, InsertRow,
    ::testing::Values(
        RowOperationCase{"ThirdOfFive",
                         {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}, {"5", "e"}},
                         3,
                         {{"1", "a"}, {"2", "b"}, {"", ""}, {"3", "c"}, {"4", "d"}, {"5", "e"}}},
        RowOperationCase{"FirstRow", {{"1", "a"}}, 1, {{"", ""}, {"1", "a"}}},
        RowOperationCase{"CurrentRow21IsAlreadyEmpty", fullTableWithoutLastRow(), 21,
                         fullTableWithoutLastRow()}),
    [](const auto& info) { return std::string(info.param.name); });

// Being full depends on row 21, not on the number of filled rows: here only rows 1 and 21 hold
// text, and row 21 only a capacitance. An insert would push that row off the table, so it is
// refused and nothing moves.
TEST(CalibrationTable, InsertRowRefusesWhenRow21HoldsAnyText) {
    Rows rows = padded({{"1", "a"}});
    rows.back() = {"", "25790"};
    CalibrationTable table = tableWith(rows);
    table.setCurrentRow(1);
    EXPECT_TRUE(table.isFull());
    EXPECT_FALSE(table.insertRow());
    EXPECT_EQ(rowsOf(table), rows);
}

// Four changes are expected: one cell edit, one delete, one insert and one clear. An operation on
// rows reports once, however many cells it moves, and writing the text a cell already holds
// reports nothing.
TEST(CalibrationTable, TellsTheListenerAboutEveryChange) {
    CalibrationTable table = tableWith({{"1", "a"}, {"2", "b"}});
    int changes = 0;
    table.setChangeListener([&] { ++changes; });
    table.setCellText(0, 3, "x");
    table.setCellText(0, 3, "x");  // same text: no change
    table.deleteRow();
    table.insertRow();
    table.clearDataRows();
    EXPECT_EQ(changes, 4);
}

struct NumberCase {
    const char* text;
    char separator;
    long double value;
};

// Blanks around the number and an exponent are accepted. The expected values have exact binary
// forms, so they can be compared without a tolerance.
TEST(CalibrationTable, CellNumberReadsWithTheUsersSeparator) {
    for (const NumberCase& c : {NumberCase{"12.5", '.', 12.5L}, NumberCase{"12,5", ',', 12.5L},
                                NumberCase{" -1E3 ", ',', -1000.0L}}) {
        CalibrationTable table(c.separator);
        table.setCellText(1, 4, c.text);
        EXPECT_EQ(table.cellNumber(1, 4), c.value) << c.text;
    }
}

// An empty cell is an error and not zero. "12.5" fails in a table with a comma separator, since
// the point is not accepted in its place.
TEST(CalibrationTable, CellNumberNamesTheTextThatIsNoNumber) {
    struct Case {
        const char* text;
        char separator;
    };
    for (const Case& c : {Case{"", '.'}, Case{"ERROR", '.'}, Case{"12.5", ','}}) {
        CalibrationTable table(c.separator);
        table.setCellText(0, 2, c.text);
        try {
            table.cellNumber(0, 2);
            ADD_FAILURE() << "no error for '" << c.text << "'";
        } catch (const NumberConversionError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "'" + std::string(c.text) + "' is not a valid floating point value");
        }
    }
}

// The heading is read like any other text and fails as no number. Row 22 reads as empty and fails
// the same way, so a wrong row does not yield a value.
TEST(CalibrationTable, CellNumberOfTheHeadingOrBelowTheTableFails) {
    const CalibrationTable table;
    EXPECT_THROW(table.cellNumber(0, 0), NumberConversionError);
    EXPECT_THROW(table.cellNumber(0, 22), NumberConversionError);
}

// A captured row keeps how its readings scattered only as long as it holds
// the means it was captured with, and in whichever row it moves to.
TEST(CalibrationTable, CapturedSpreadStaysWithItsRowAndGoesWhenTheRowChanges) {
    // The lambda builds a fresh table for each part of the test. It sets the spread after the two
    // texts, because a later change of text would drop it again.
    const CapturedSpread spread{0.012, 3.5, 90};
    const auto captured = [&] {
        CalibrationTable table;
        table.setCellText(CalibrationTable::DEW_POINT_COLUMN, 3, "-20.01");
        table.setCellText(CalibrationTable::CAPACITANCE_COLUMN, 3, "18500");
        table.setCapturedSpread(3, spread);
        return table;
    };

    // The text counts, not how close the value is: "-20" in place of "-20.01" is a change and
    // drops the spread.
    CalibrationTable typedOver = captured();
    typedOver.setCellText(CalibrationTable::DEW_POINT_COLUMN, 3, "-20");
    EXPECT_EQ(typedOver.capturedSpread(3), std::nullopt);

    CalibrationTable sameText = captured();
    sameText.setCellText(CalibrationTable::CAPACITANCE_COLUMN, 3, "18500");
    EXPECT_EQ(sameText.capturedSpread(3), spread);

    // Row 3 moves up to row 2 and takes its spread along. Row 3 must then have none, or it would
    // describe readings of another row.
    CalibrationTable deleted = captured();
    deleted.setCurrentRow(2);
    deleted.deleteRow();
    EXPECT_EQ(deleted.capturedSpread(2), spread);
    EXPECT_EQ(deleted.capturedSpread(3), std::nullopt);

    // The new empty row 3 starts without a spread, while the old row 3 carries its own to row 4.
    CalibrationTable inserted = captured();
    inserted.setCurrentRow(3);
    ASSERT_TRUE(inserted.insertRow());
    EXPECT_EQ(inserted.capturedSpread(3), std::nullopt);
    EXPECT_EQ(inserted.capturedSpread(4), spread);

    CalibrationTable cleared = captured();
    cleared.clearDataRows();
    EXPECT_EQ(cleared.capturedSpread(3), std::nullopt);

    // Rows 0 and 22 are no data rows: setting a spread there is ignored, and asking for one gives
    // nothing.
    CalibrationTable outside = captured();
    outside.setCapturedSpread(0, spread);
    outside.setCapturedSpread(22, spread);
    EXPECT_EQ(outside.capturedSpread(0), std::nullopt);
    EXPECT_EQ(outside.capturedSpread(22), std::nullopt);
}

}  // namespace
}  // namespace kaldra
