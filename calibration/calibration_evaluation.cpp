#include "calibration/calibration_evaluation.h"

#include "calibration/single_precision.h"

namespace kaldra {

namespace {

constexpr long double PICOFARADS_PER_NANOFARAD = 1000.0L;

}  // namespace

float calibratedDewPoint(const CalibrationImage& image, float capacitancePf) {
    const float x = toF32(capacitancePf / PICOFARADS_PER_NANOFARAD);
    const float x2 = toF32(static_cast<long double>(x) * x);
    const SegmentRecord segment = image.segment(image.segmentIndexFor(x));
    // The two products are summed before the constant is added; the order is
    // fixed so that every value is reproducible to the last bit.
    const long double products =
        static_cast<long double>(segment.a) * x2 + static_cast<long double>(segment.b) * x;
    return toF32(products + segment.c);
}

}  // namespace kaldra
