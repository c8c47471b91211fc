#pragma once
// The graph's arithmetic: every quotient in extended precision, pixel
// positions truncated toward zero, and the stored values single precision.
// Where a step cannot give a number (a zero-width axis, a value too large for
// a pixel or for single precision) it raises FloatingPointError with the
// text the operator knows, at the step that met it.

#include "calibration/single_precision.h"  // toF32, shared with the model's evaluation

namespace kaldra {

// dividend / divisor; a zero divisor raises "division by zero", or "invalid
// operation" when the dividend is zero as well.
long double quotient(long double dividend, long double divisor);

// Truncation toward zero. A value outside the int range raises "overflow"
// instead of wrapping, so a far-off point never lands on a wrong pixel.
int truncToInt(long double value);

// Truncation toward zero for any finite value, held within +-1e18 (the bound
// keeps sums and quotients of the result inside long long). The grid compares
// such values only with its few candidate lines, and a value beyond the bound
// lies beyond all of them either way.
long long truncSaturated(long double value);

// An integer pixel sum that must still fit an int (the same "overflow").
int toPixel(long long value);

}  // namespace kaldra
