/*
 * Narrows a long double to float, throwing for values a float cannot hold.
 */
#include "calibration/single_precision.h"

#include <cfloat>
#include <cmath>

#include "calibration/errors.h"

namespace kaldra {

float toF32(long double value) {
    // Tested first because a NaN compares false and would slip past the range check.
    if (std::isnan(value)) throw FloatingPointError(INVALID_OPERATION_TEXT);
    if (std::fabs(value) > static_cast<long double>(FLT_MAX))
        throw FloatingPointError(OVERFLOW_TEXT);
    return static_cast<float>(value);
}

}  // namespace kaldra
