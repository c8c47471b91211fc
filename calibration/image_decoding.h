#pragma once
// Turning a calibration image back into table rows, as after a read from the
// transmitter: row 1 the first point, then one row for the upper point of
// each segment.

#include <optional>
#include <string>

#include "calibration/calibration_table.h"
#include "transmitter/calibration_image.h"

namespace kaldra {

// Empties the data rows and writes the image's points into them, in the
// table's decimal separator. Returns the sensor ID text: the 12 sensor ID
// bytes up to the first zero byte. An image with more segments than the
// table has rows for throws ImageError before the table is changed.
std::string decodeImageIntoTable(const CalibrationImage& image, CalibrationTable& table);

// A transmitter's calibration rises: from each table row to the next, both
// the capacitance and the dew point go up. An image that does not (a write
// cut off half-way leaves new segments beside old ones) still decodes; this
// names the first row, from row 2 on, whose capacitance or dew point is not
// above the row before it. nullopt when every used row rises.
std::optional<int> rowBreakingOrder(const CalibrationImage& image);

// What the operator is told about such a row.
std::string rowBreakingOrderText(int row);

}  // namespace kaldra
