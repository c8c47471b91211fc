/*
 * Reduces a locale's decimal separator to one byte, with a fallback for separators that do not
 * fit.
 */
#include "platform/decimal_separator.h"

namespace kaldra {

namespace {
constexpr char FALLBACK_SEPARATOR = '.';
constexpr char16_t LAST_SINGLE_BYTE = 0xFF;
}  // namespace

char decimalSeparatorOf(const QLocale& locale) {
    const QString separator = locale.decimalPoint();
    if (separator.size() != 1 || separator.at(0).unicode() > LAST_SINGLE_BYTE ||
        separator.at(0).unicode() == 0)
        return FALLBACK_SEPARATOR;
    // Code points up to 0xFF equal their ISO 8859-1 bytes, so the cast loses nothing.
    return static_cast<char>(separator.at(0).unicode());
}

char userDecimalSeparator() {
    return decimalSeparatorOf(QLocale::system());
}

}  // namespace kaldra
