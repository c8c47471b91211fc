#pragma once
// Decimal numbers as an operator types them in a file or on the command
// line: "-40", "+12.5", "0.75", always with a decimal point whatever the
// locale. Exponents, commas, units and infinities are no numbers.

#include <optional>
#include <string_view>

namespace kaldra::sim {

std::optional<double> decimalNumber(std::string_view text);

}  // namespace kaldra::sim
