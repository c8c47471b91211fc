#pragma once
// Completing one row of the calibration table: the capacitance at the row's
// dew point on the straight line through two neighbouring rows.

#include "calibration/calibration_table.h"

namespace kaldra {

// Writes the capacitance cell of the current row, and nothing else. Row 1
// extends the line of rows 2 and 3, the last dew-point row extends the line
// of the two rows above it, any other row interpolates between its
// neighbours. Reference dew points that do not rise give "ERROR". Throws
// NumberConversionError for the first cell that is no number, and
// FloatingPointError when a value does not fit a float; then nothing is
// written.
void extrapolateCurrentRow(CalibrationTable& table);

}  // namespace kaldra
