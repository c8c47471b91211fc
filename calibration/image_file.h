#pragma once
// A calibration image kept in a file: its 512 bytes, raw, in image order.

#include <string>

#include "transmitter/calibration_image.h"

namespace kaldra {

// Throws FileError when the file cannot be read, ImageError when it does not
// hold exactly 512 bytes.
CalibrationImage readImageFile(const std::string& path);

// Replaces the file as a whole; throws FileError.
void writeImageFile(const std::string& path, const CalibrationImage& image);

}  // namespace kaldra
