#pragma once
// The calibration model, the number texts and the graph reproduce the
// transmitter's and the original program's results bit for bit only when
// every intermediate step runs in the x87 80-bit extended format (64-bit
// mantissa, 15-bit exponent). A compiler whose long double is the 64-bit
// double (MSVC, -mlong-double-64) or a 128-bit quad would silently give
// different coefficients and pixels, so it is refused here.

#include <limits>

static_assert(std::numeric_limits<long double>::is_iec559 &&
                  std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "long double must be the x87 80-bit extended format (64-bit mantissa): the "
              "calibration model, number texts and graph depend on its exact rounding");
