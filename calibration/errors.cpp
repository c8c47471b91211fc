/*
 * Builds the message from a displayable form of the text while text() keeps the given bytes; for
 * table cells the displayed form is converted to UTF-8.
 */
#include "calibration/errors.h"

#include "calibration/latin1_text.h"

namespace kaldra {

NumberConversionError::NumberConversionError(const std::string& text)
    : NumberConversionError(text, text) {}

NumberConversionError::NumberConversionError(const std::string& text, const std::string& shown)
    : std::runtime_error("'" + shown + "' is not a valid floating point value"), text_(text) {}

NumberConversionError NumberConversionError::ofCell(const std::string& bytes) {
    return NumberConversionError(bytes, latin1ToUtf8(bytes));
}

}  // namespace kaldra
