#pragma once
// A calibration image for tests of the segment search: three segments ending
// at 10, 20 and 30 nF whose constant terms 1, 2 and 3 tell which segment gave
// a value.

#include "transmitter/calibration_image.h"

namespace kaldra::testing {

inline CalibrationImage threeSegmentImage() {
    CalibrationImage image;
    image.setSegmentCount(3);
    image.setSegment(0, {10.0f, 0.0f, 0.0f, 1.0f});
    image.setSegment(1, {20.0f, 0.0f, 0.0f, 2.0f});
    image.setSegment(2, {30.0f, 0.0f, 0.0f, 3.0f});
    return image;
}

}  // namespace kaldra::testing
