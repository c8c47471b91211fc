/*
 * Tests how the capacitance of the current row is filled in from a straight line through two other
 * rows. Row 1 uses rows 2 and 3, the last row with a dew point uses the two rows above it, and
 * other rows use their neighbours. The line is evaluated at the row's own dew point and the result
 * is written as text with the table's separator. Reference dew points that do not rise give the
 * text ERROR, whereas a cell that is no number throws and leaves the table alone.
 */
#include "calibration/extrapolation.h"

#include <gtest/gtest.h>

#include <optional>

#include "calibration/errors.h"
#include "tests/calibration/table_rows.h"

namespace kaldra {
namespace {

using testing::padded;
using testing::Rows;
using testing::rowsOf;
using testing::tableWith;

const Rows FIVE_ROWS = {
    {"-60.0", "1204"}, {"-40.0", "2518"}, {"-20.0", "5873"}, {"0.0", "12460"}, {"20.0", "25790"}};

// Works on its own copy and returns it with one row replaced. The row counts from 1, and a list
// that is too short is first extended with empty rows, as when row 6 is added to FIVE_ROWS.
Rows withRow(Rows rows, int row, testing::Row content) {
    if (static_cast<int>(rows.size()) < row) rows.resize(row);
    rows[row - 1] = std::move(content);
    return rows;
}

// The rows must reach at least to currentRow, because the test takes that row's dew point from
// them to build the expected table.
struct ExtrapolationCase {
    const char* name;
    Rows rows;
    int currentRow;
    char separator;
    const char* capacitance;  // expected text of the current row's capacitance cell
};
// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const ExtrapolationCase& c, std::ostream* os) { *os << c.name; }

class Extrapolation : public ::testing::TestWithParam<ExtrapolationCase> {};

// The expected table is the input with one cell replaced, so a change to any other cell fails the
// test as well.
TEST_P(Extrapolation, WritesOnlyTheCurrentRowsCapacitance) {
    const ExtrapolationCase& c = GetParam();
    CalibrationTable table = tableWith(c.rows, c.separator);
    table.setCurrentRow(c.currentRow);
    extrapolateCurrentRow(table);
    EXPECT_EQ(rowsOf(table), padded(withRow(c.rows, c.currentRow,
                                            {c.rows[c.currentRow - 1].first, c.capacitance})));
}

// Old texts such as "x" in the target cell do no harm, as that cell is not read. 25790.5 and
// 2518.5 show that halves go away from zero: rounding to even would give 25790 and 2518. With the
// comma, the slope is (2518 - 1204) / 20 = 65.7, and ten degrees further gives 2518 + 657 = 3175.
// In the last case 1100000 + 1.345 * 100000 = 1234500 has seven digits and is written with an
// exponent.
INSTANTIATE_TEST_SUITE_P(
    Rules, Extrapolation,
    ::testing::Values(
        // s = (25790 - 12460) / 20 = 666.5, rows 4 and 5 extended to 40.
        ExtrapolationCase{"LastRowExtendsTheTwoRowsAbove", withRow(FIVE_ROWS, 6, {"40.0", ""}), 6,
                          '.', "39120"},
        ExtrapolationCase{"LastRowAtTheUpperPointGivesItsCapacitance",
                          withRow(withRow(FIVE_ROWS, 5, {"20.0", "25790.5"}), 6, {"20.0", "old"}),
                          6, '.', "25791"},
        // Rows 2 and 3 extended back: 2518 - 167.75 * 20.
        ExtrapolationCase{"FirstRowExtendsRows2And3",
                          {{"-60.0", "x"}, {"-40.0", "2518"}, {"-20.0", "5873"}},
                          1,
                          '.',
                          "-837"},
        // Halfway between 2518 and 12461: 7489.5, a half away from zero.
        ExtrapolationCase{"MiddleRowInterpolatesItsNeighbours",
                          {{"-60.0", "1204"},
                           {"-40.0", "2518"},
                           {"-20.0", ""},
                           {"0.0", "12461"},
                           {"20.0", "25790"}},
                          3,
                          '.',
                          "7490"},
        ExtrapolationCase{"MiddleRowAtTheLowerPointGivesItsCapacitance",
                          {{"-40.0", "2518.5"}, {"-40.0", ""}, {"0.0", "12461"}},
                          2,
                          '.',
                          "2519"},
        ExtrapolationCase{"EqualReferenceDewPoints",
                          {{"-60.0", "1204"}, {"-40.0", "1000"}, {"-40.0", "2000"}},
                          1,
                          '.',
                          "ERROR"},
        ExtrapolationCase{"FallingReferenceDewPoints",
                          {{"-20.0", "1204"}, {"-30.0", "old"}, {"-40.0", "2000"}},
                          2,
                          '.',
                          "ERROR"},
        ExtrapolationCase{"CommaSeparator",
                          {{"-60,0", "1204"}, {"-40,0", "2518"}, {"-30,0", ""}},
                          3,
                          ',',
                          "3175"},
        ExtrapolationCase{"ExponentFormPastSixDigits",
                          {{"0,0", "1000000"}, {"1,0", "1100000"}, {"2,345", ""}},
                          3,
                          ',',
                          "1,2345E6"}),
    [](const auto& info) { return std::string(info.param.name); });

// The table is expected back unchanged, so rows serves as both the input and the expected result.
struct FailureCase {
    const char* name;
    Rows rows;
    int currentRow;
    const char* message;
};
// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ExtrapolationFailure : public ::testing::TestWithParam<FailureCase> {};

// If nothing is thrown, message stays empty and the first check fails. The second check shows that
// the target cell keeps its old text after an error.
TEST_P(ExtrapolationFailure, ReportsTheFirstBadCellAndWritesNothing) {
    const FailureCase& c = GetParam();
    CalibrationTable table = tableWith(c.rows);
    table.setCurrentRow(c.currentRow);
    std::optional<std::string> message;
    try {
        extrapolateCurrentRow(table);
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(rowsOf(table), padded(c.rows));
}

// With several bad cells, the message tells which was read first. Both reference dew points come
// before the reference capacitances, the lower row's capacitance before the upper one's, and the
// row's own dew point last. For row 2 as the last row, the two rows above are 1 and 0, so the
// heading itself is read as a dew point. In the overflow case the value halfway between 1e39 and
// 5873 is about 5e38, past the float limit of about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Errors, ExtrapolationFailure,
    ::testing::Values(
        FailureCase{"Row2LastDewPointRowReadsTheHeading",
                    {{"-60.0", "1204"}, {"-40.0", "old"}},
                    2,
                    "'Dew Point [°C]' is not a valid floating point value"},
        FailureCase{"FirstRowWithRow3Empty",
                    {{"-60.0", "old"}, {"-40.0", "2518"}},
                    1,
                    "'' is not a valid floating point value"},
        FailureCase{"EmptyTable", {}, 1, "'' is not a valid floating point value"},
        // Rule 3 with rows 3 and 5: the dew point of row 5 is read before row 4's own.
        FailureCase{"RowBelowTheLastDewPointRow",
                    {{"-60.0", "1204"}, {"-40.0", "2518"}, {"-20.0", "5873"}},
                    4,
                    "'' is not a valid floating point value"},
        FailureCase{"DewPointBIsReadBeforeCapacitanceA",
                    {{"-60.0", "x"}, {"-40.0", ""}, {"y", "5873"}, {"0.0", "9"}},
                    2,
                    "'y' is not a valid floating point value"},
        FailureCase{"CapacitanceAIsReadBeforeCapacitanceB",
                    {{"-60.0", "x"}, {"-40.0", ""}, {"-20.0", "z"}, {"0.0", "9"}},
                    2,
                    "'x' is not a valid floating point value"},
        FailureCase{"CapacitanceBIsReadBeforeTheOwnDewPoint",
                    {{"-60.0", "1"}, {"ERROR", ""}, {"-20.0", "z"}, {"0.0", "9"}},
                    2,
                    "'z' is not a valid floating point value"},
        FailureCase{"OwnDewPoint",
                    {{"-60.0", "1"}, {"ERROR", ""}, {"-20.0", "3"}, {"0.0", "9"}},
                    2,
                    "'ERROR' is not a valid floating point value"},
        FailureCase{"ValueBeyondFloat",
                    {{"-60.0", "1e39"}, {"-40.0", ""}, {"-20.0", "5873"}, {"0.0", "9"}},
                    2,
                    "Floating point overflow"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kaldra
