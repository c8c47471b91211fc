#pragma once
// Values stored in single precision, as the image and the graph hold them.

namespace kaldra {

// The value stored as f32. Not a number raises FloatingPointError "invalid
// operation", a value beyond single precision "overflow", so a damaged image
// or range never turns into a silent infinity.
float toF32(long double value);

}  // namespace kaldra
