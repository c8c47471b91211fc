#pragma once
// Filling and reading a calibration table as a list of rows in tests.

#include <string>
#include <utility>
#include <vector>

#include "calibration/calibration_table.h"

namespace kaldra::testing {

// Dew-point text, capacitance text; element 0 is row 1.
using Row = std::pair<std::string, std::string>;
using Rows = std::vector<Row>;

inline CalibrationTable tableWith(const Rows& rows, char decimalSeparator = '.') {
    CalibrationTable table(decimalSeparator);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = CalibrationTable::FIRST_DATA_ROW + static_cast<int>(i);
        table.setCellText(CalibrationTable::DEW_POINT_COLUMN, row, rows[i].first);
        table.setCellText(CalibrationTable::CAPACITANCE_COLUMN, row, rows[i].second);
    }
    return table;
}

// All 21 data rows.
inline Rows rowsOf(const CalibrationTable& table) {
    Rows rows;
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= CalibrationTable::LAST_DATA_ROW; ++row)
        rows.emplace_back(table.cellText(CalibrationTable::DEW_POINT_COLUMN, row),
                          table.cellText(CalibrationTable::CAPACITANCE_COLUMN, row));
    return rows;
}

// `rows` followed by empty rows up to row 21.
inline Rows padded(Rows rows) {
    rows.resize(CalibrationTable::LAST_DATA_ROW);
    return rows;
}

}  // namespace kaldra::testing
