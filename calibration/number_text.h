#pragma once
// Numbers as the operator reads and types them: parsing cell and edit texts,
// and the text forms the program writes into the table. The decimal
// separator is the user's regional one, passed in by the caller.

#include <string>

namespace kaldra {

// Optional spaces, optional sign, digits with at most one decimal separator,
// optional exponent (E or e, optional sign, digits), optional spaces.
// Anything else, the empty text included, throws NumberConversionError.
long double parseNumber(const std::string& text, char decimalSeparator);

}  // namespace kaldra
