/*
 * Fills in the current row's capacitance from a straight line through two other rows. The row's
 * position picks the two reference rows and the formula, all inputs are read and narrowed to
 * float, and the cell is written last, so an exception on the way leaves the table unchanged.
 */
#include "calibration/extrapolation.h"

#include <cmath>

#include "calibration/errors.h"
#include "calibration/number_text.h"
#include "calibration/extended_precision.h"

namespace kaldra {

namespace {

enum class Rule { ExtendBackToFirstRow, ExtendFromRowsAbove, Interpolate };

struct ReferenceRows {
    Rule rule;
    int a;
    int b;
};

// With dew points in rows 1 to 5, row 5 uses rows 3 and 4, and row 3 uses rows 2 and 4. In each
// case a is the upper row of the pair.
ReferenceRows chooseReferenceRows(int row, int lastDewPointRow) {
    if (row == CalibrationTable::FIRST_DATA_ROW) return {Rule::ExtendBackToFirstRow, 2, 3};
    if (row == lastDewPointRow) return {Rule::ExtendFromRowsAbove, row - 2, row - 1};
    return {Rule::Interpolate, row - 1, row + 1};
}

// Values are held as floats; one beyond the float range is an overflow, not an
// infinite capacitance in the cell.
float asFloat(long double value) {
    const float narrowed = static_cast<float>(value);
    if (std::isinf(narrowed)) throw FloatingPointError(OVERFLOW_TEXT);
    return narrowed;
}

float readFloat(const CalibrationTable& table, int column, int row) {
    return asFloat(table.cellNumber(column, row));
}

}  // namespace

void extrapolateCurrentRow(CalibrationTable& table) {
    constexpr int DEW_POINT = CalibrationTable::DEW_POINT_COLUMN;
    constexpr int CAPACITANCE = CalibrationTable::CAPACITANCE_COLUMN;
    const int row = table.currentRow();
    const ReferenceRows reference = chooseReferenceRows(row, table.lastDewPointRow());

    // This order decides which bad cell the operator is told about.
    const long double dewPointA = readFloat(table, DEW_POINT, reference.a);
    const long double dewPointB = readFloat(table, DEW_POINT, reference.b);
    const long double capacitanceA = readFloat(table, CAPACITANCE, reference.a);
    const long double capacitanceB = readFloat(table, CAPACITANCE, reference.b);
    const long double dewPoint = readFloat(table, DEW_POINT, row);

    // Equal dew points are caught too, which keeps the slope from dividing by zero.
    if (!(dewPointB - dewPointA > 0.0L)) {
        table.setCellText(CAPACITANCE, row, "ERROR");
        return;
    }
    const long double slope = (capacitanceB - capacitanceA) / (dewPointB - dewPointA);
    long double capacitance = 0;
    switch (reference.rule) {
        case Rule::ExtendBackToFirstRow:
            // With row 2 at -60 and 1000, row 3 at -40 and 1200, the slope is 10; a dew point of
            // -80 gives 1000 - 10 * 20 = 800.
            capacitance = capacitanceA - slope * (dewPointA - dewPoint);
            break;
        case Rule::ExtendFromRowsAbove:
            capacitance = slope * (dewPoint - dewPointB) + capacitanceB;
            break;
        case Rule::Interpolate:
            capacitance = slope * (dewPoint - dewPointA) + capacitanceA;
            break;
    }
    table.setCellText(CAPACITANCE, row,
                      extrapolatedCapacitanceText(asFloat(capacitance), table.decimalSeparator()));
}

}  // namespace kaldra
