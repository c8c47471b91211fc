#pragma once
// Doubts about a table before it is written: a table the transmitter would
// take but that cannot be a sensor's calibration. A capture into the wrong
// row is enough to make one, and the transmitter verifies it byte for byte
// all the same; read back later, such a calibration folds over itself.
//
// Only the rows the model is built from are looked at: the complete rows
// from row 1 on.

#include <string>
#include <vector>

#include "calibration/calibration_table.h"

namespace kaldra {

// The dew points an Orvix-7 sensor can be calibrated over, degrees C: below
// the lower end no sensor answers, and above the upper end water condenses
// at atmospheric pressure.
inline constexpr double TRANSMITTER_LOWEST_DEW_POINT_C = -110.0;
inline constexpr double TRANSMITTER_HIGHEST_DEW_POINT_C = 100.0;

struct TableDoubt {
    int row = 0;
    std::string text;  // "Row 4: ..."

    bool operator==(const TableDoubt&) const = default;
};

// Each row, top to bottom, whose capacitance is zero or below, whose dew
// point lies outside the transmitter's range, or whose capacitance and dew
// point do not both rise from the row before. A cell that is no number is
// left to the model, which refuses it.
std::vector<TableDoubt> tableDoubts(const CalibrationTable& table);

// The doubts, a line each, as the operator is told and the record keeps
// them.
std::string tableDoubtsText(const std::vector<TableDoubt>& doubts);

}  // namespace kaldra
