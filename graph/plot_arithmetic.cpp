/*
 * Converts the graph's long double values to pixel integers, testing each argument before the
 * division or cast that would otherwise be undefined.
 */
#include "graph/plot_arithmetic.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "calibration/errors.h"
#include "calibration/extended_precision.h"

namespace kaldra {

long double quotient(long double dividend, long double divisor) {
    if (divisor == 0.0L)
        throw FloatingPointError(dividend == 0.0L ? INVALID_OPERATION_TEXT : DIVISION_BY_ZERO_TEXT);
    return dividend / divisor;
}

int truncToInt(long double value) {
    if (std::isnan(value)) throw FloatingPointError(INVALID_OPERATION_TEXT);
    // Truncating before the range test lets 2147483647.9 pass as 2147483647, while 2147483648.0
    // raises.
    const long double truncated = std::trunc(value);
    if (truncated < static_cast<long double>(INT_MIN) ||
        truncated > static_cast<long double>(INT_MAX))
        throw FloatingPointError(OVERFLOW_TEXT);
    return static_cast<int>(truncated);
}

long long truncSaturated(long double value) {
    constexpr long double BOUND = 1e18L;
    if (std::isnan(value)) throw FloatingPointError(INVALID_OPERATION_TEXT);
    // The clamp also brings infinities to the bound; NaN must be caught earlier, since it would
    // pass through the clamp's comparisons into the cast.
    return static_cast<long long>(std::clamp(std::trunc(value), -BOUND, BOUND));
}

int toPixel(long long value) {
    if (value < INT_MIN || value > INT_MAX) throw FloatingPointError(OVERFLOW_TEXT);
    return static_cast<int>(value);
}

}  // namespace kaldra
