#include "login/login_check.h"

#include <cctype>
#include <cstdint>
#include <limits>

namespace kaldra {

std::uint32_t passwordSum(const std::string& passwordBytes) {
    std::uint32_t sum = 0;
    std::uint32_t position = 1;
    for (unsigned char byte : passwordBytes) sum += position++ * byte;
    return sum;
}

bool passwordLengthAccepted(const std::string& passwordBytes) {
    return !passwordBytes.empty() && passwordBytes.size() <= MAX_PASSWORD_LENGTH;
}

namespace {

// A signed 32-bit decimal integer with an optional sign; anything else fails.
std::optional<std::int32_t> parseInt32(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::uint16_t laboratoryNumberFromText(const std::string& text) {
    const std::int32_t number = parseInt32(text).value_or(0);
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(number) & 0xFFFF);
}

std::optional<std::uint32_t> LoginCheckTable::checkValue(std::uint16_t laboratory) const {
    if (laboratory >= LABORATORY_COUNT) return std::nullopt;
    return values_[laboratory];
}

void LoginCheckTable::setCheckValue(std::uint16_t laboratory, std::uint32_t value) {
    if (laboratory < LABORATORY_COUNT) values_[laboratory] = value;
}

std::optional<std::uint16_t> checkLogin(const LoginCheckTable& table,
                                        const std::string& laboratoryText,
                                        const std::string& passwordBytes) {
    const std::uint16_t laboratory = laboratoryNumberFromText(laboratoryText);
    if (!passwordLengthAccepted(passwordBytes)) return std::nullopt;
    const auto expected = table.checkValue(laboratory);
    if (!expected || *expected != passwordSum(passwordBytes)) return std::nullopt;
    return laboratory;
}

}  // namespace kaldra
