/*
 * Stores the cell texts and, in a parallel array, the captured spread of each row; deleting,
 * inserting and clearing rows change both together. The listener is called once an operation has
 * finished with both arrays, so it sees a settled table. Counts run down from row 1 to the first
 * gap, while the searches for a last row run up from row 21 and skip gaps. Texts are stored
 * unchecked and parsed only in cellNumber.
 */
#include "calibration/calibration_table.h"

#include <algorithm>

#include "calibration/errors.h"
#include "calibration/number_text.h"

namespace kaldra {

namespace {

bool isDataRow(int row) {
    return row >= CalibrationTable::FIRST_DATA_ROW && row <= CalibrationTable::LAST_DATA_ROW;
}

bool isColumn(int column) {
    return column >= 0 && column < CalibrationTable::COLUMNS;
}

}  // namespace

CalibrationTable::CalibrationTable(char decimalSeparator) : decimalSeparator_(decimalSeparator) {
    cells_[0][DEW_POINT_COLUMN] = "Dew Point [°C]";
    cells_[0][CAPACITANCE_COLUMN] = "Capacitance [pF]";
}

std::string CalibrationTable::cellText(int column, int row) const {
    if (!isColumn(column) || row < 0 || row >= ROWS) return {};
    return cells_[row][column];
}

void CalibrationTable::setCellText(int column, int row, const std::string& text) {
    // The heading row is fixed.
    if (!isColumn(column) || !isDataRow(row)) return;
    // Rewriting the same text keeps the spread and stays silent, so a listener that writes a
    // cell's text back does not loop.
    if (cells_[row][column] == text) return;
    cells_[row][column] = text;
    // A capture therefore has to set both cells first and its spread afterwards.
    spreads_[row].reset();
    notify();
}

std::optional<CapturedSpread> CalibrationTable::capturedSpread(int row) const {
    if (!isDataRow(row)) return std::nullopt;
    return spreads_[row];
}

void CalibrationTable::setCapturedSpread(int row, std::optional<CapturedSpread> spread) {
    if (!isDataRow(row)) return;
    spreads_[row] = spread;
}

void CalibrationTable::setCurrentRow(int row) {
    currentRow_ = std::clamp(row, FIRST_DATA_ROW, LAST_DATA_ROW);
}

void CalibrationTable::clearDataRows() {
    for (int row = FIRST_DATA_ROW; row <= LAST_DATA_ROW; ++row) {
        cells_[row] = {};
        spreads_[row].reset();
    }
    notify();
}

// Does no range check of its own; the callers here pass data rows only.
bool CalibrationTable::isComplete(int row) const {
    return !cells_[row][DEW_POINT_COLUMN].empty() && !cells_[row][CAPACITANCE_COLUMN].empty();
}

bool CalibrationTable::isEmpty(int row) const {
    return cells_[row][DEW_POINT_COLUMN].empty() && cells_[row][CAPACITANCE_COLUMN].empty();
}

// With rows 1, 2 and 4 complete the result is 2, as row 3 ends the count.
int CalibrationTable::completeRowCount() const {
    int count = 0;
    while (count < LAST_DATA_ROW && isComplete(FIRST_DATA_ROW + count)) ++count;
    return count;
}

// A half-filled row counts as used.
int CalibrationTable::usedRowCount() const {
    int count = 0;
    while (count < LAST_DATA_ROW && !isEmpty(FIRST_DATA_ROW + count)) ++count;
    return count;
}

int CalibrationTable::lastDewPointRow() const {
    for (int row = LAST_DATA_ROW; row >= FIRST_DATA_ROW; --row)
        if (!cells_[row][DEW_POINT_COLUMN].empty()) return row;
    return 0;
}

// Row 1 is also the answer when no row is complete, so the result alone does not prove a complete
// row.
int CalibrationTable::lastCompleteRow() const {
    for (int row = LAST_DATA_ROW; row >= FIRST_DATA_ROW; --row)
        if (isComplete(row)) return row;
    return FIRST_DATA_ROW;
}

long double CalibrationTable::cellNumber(int column, int row) const {
    const std::string text = cellText(column, row);
    try {
        return parseNumber(text, decimalSeparator_);
    } catch (const NumberConversionError&) {
        // The heading row is the program's own text; the data cells are
        // single-byte text, named in the message by their characters.
        if (row == 0) throw;
        throw NumberConversionError::ofCell(text);
    }
}

void CalibrationTable::deleteRow() {
    // The rows below move up one place; the focus stays on the same row
    // number, which now shows the former next row.
    for (int row = currentRow_; row < LAST_DATA_ROW; ++row) {
        cells_[row] = cells_[row + 1];
        spreads_[row] = spreads_[row + 1];
    }
    // Row 21 has nothing below it to copy. When it is the current row, the loop is skipped and
    // only this clearing happens.
    cells_[LAST_DATA_ROW] = {};
    spreads_[LAST_DATA_ROW].reset();
    notify();
}

bool CalibrationTable::insertRow() {
    if (isFull()) return false;
    // Row 21 is empty here, so moving the rows down loses nothing.
    if (currentRow_ == LAST_DATA_ROW) return true;
    // Runs from the bottom up, so each row is copied before it is overwritten; the other direction
    // would repeat the current row all the way down.
    for (int row = LAST_DATA_ROW - 1; row >= currentRow_; --row) {
        cells_[row + 1] = cells_[row];
        spreads_[row + 1] = spreads_[row];
    }
    cells_[currentRow_] = {};
    spreads_[currentRow_].reset();
    notify();
    return true;
}

bool CalibrationTable::isFull() const {
    return !isEmpty(LAST_DATA_ROW);
}

void CalibrationTable::notify() const {
    // Calling an empty std::function would throw.
    if (listener_) listener_();
}

}  // namespace kaldra
