#include "sim/decimal_number.h"

#include <charconv>
#include <cmath>

namespace kaldra::sim {

std::optional<double> decimalNumber(std::string_view text) {
    // from_chars takes a minus sign but no plus sign.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string decimalText(double value, int decimals) {
    char number[64];
    const auto written =
        std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, decimals);
    std::string text(number, written.ptr);
    // A value just below zero rounds to zero, which has no sign.
    if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

}  // namespace kaldra::sim
