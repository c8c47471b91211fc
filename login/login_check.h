#pragma once
// The laboratory login: a laboratory number and a password, checked against
// the installation's table of check values, one per laboratory 0 to 19.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kaldra {

inline constexpr int LABORATORY_COUNT = 20;
inline constexpr std::size_t MAX_PASSWORD_LENGTH = 19;

// Sum of i * byte_i over the password's bytes, positions weighing 1, 2, 3 ...
std::uint32_t passwordSum(const std::string& passwordBytes);

// True for 1 to 19 bytes.
bool passwordLengthAccepted(const std::string& passwordBytes);

// The typed laboratory number: a text that is no 32-bit integer counts as 0,
// and only the low 16 bits are kept (65541 is 5, -1 is 65535).
std::uint16_t laboratoryNumberFromText(const std::string& text);

// Check values by laboratory number; a laboratory without one cannot log in.
class LoginCheckTable {
public:
    std::optional<std::uint32_t> checkValue(std::uint16_t laboratory) const;
    void setCheckValue(std::uint16_t laboratory, std::uint32_t value);

private:
    std::array<std::optional<std::uint32_t>, LABORATORY_COUNT> values_{};
};

// The accepted laboratory number, or nothing when the login is refused.
std::optional<std::uint16_t> checkLogin(const LoginCheckTable& table,
                                        const std::string& laboratoryText,
                                        const std::string& passwordBytes);

}  // namespace kaldra
