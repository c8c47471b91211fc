#pragma once
// Decimal numbers as an operator types them in a file or on the command
// line: "-40", "+12.5", "0.75", always with a decimal point whatever the
// locale. Exponents, commas, units and infinities are no numbers.

#include <optional>
#include <string>
#include <string_view>

namespace kaldra::sim {

std::optional<double> decimalNumber(std::string_view text);

// The number as an instrument writes it: a fixed count of decimals after a
// point whatever the locale, a minus sign only below zero ("-0.00" is
// "0.00").
std::string decimalText(double value, int decimals);

}  // namespace kaldra::sim
