#include "calibration/errors.h"

namespace kaldra {

NumberConversionError::NumberConversionError(const std::string& text)
    : std::runtime_error("'" + text + "' is not a valid floating point value"), text_(text) {}

}  // namespace kaldra
