#pragma once
// What a calibration image says: the dew point the transmitter derives from a
// capacitance, computed the way the graph's model curve samples it.

#include "transmitter/calibration_image.h"

namespace kaldra {

// The dew point (degrees C) the image yields for a capacitance in pF.
// x := capacitance / 1000 (f32, nF), x2 := x * x (f32); the segment is the
// image's segmentIndexFor(x); the dew point is a*x2 + b*x, then + c, in
// extended precision, stored as f32. Raises FloatingPointError when a step
// leaves single precision or gives no number (a damaged image).
float calibratedDewPoint(const CalibrationImage& image, float capacitancePf);

}  // namespace kaldra
