#pragma once
// Turning a calibration image back into table rows, as after a read from the
// transmitter: row 1 the first point, then one row for the upper point of
// each segment.

#include <string>

#include "calibration/calibration_table.h"
#include "transmitter/calibration_image.h"

namespace kaldra {

// Empties the data rows and writes the image's points into them, in the
// table's decimal separator. Returns the sensor ID text: the 12 sensor ID
// bytes up to the first zero byte. An image with more segments than the
// table has rows for throws ImageError before the table is changed.
std::string decodeImageIntoTable(const CalibrationImage& image, CalibrationTable& table);

}  // namespace kaldra
