#pragma once
// The laboratory login: a laboratory number and a password, checked against
// the installation's login table, one entry per laboratory 0 to 19.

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

// One laboratory's entry in the login table: a strong entry (an Argon2id
// password hash string, see strong_password.h) or, as tables of existing
// installations have it, a legacy check value (the passwordSum of the
// password). Any other text is malformed and lets nobody in.
struct LoginEntry {
    enum class Kind { Legacy, Strong, Malformed };

    Kind kind = Kind::Malformed;
    std::uint32_t checkValue = 0;  // Legacy
    std::string hash;              // Strong

    static LoginEntry legacy(std::uint32_t checkValue);
    static LoginEntry strong(std::string hash);
    // The entry a table's value text stands for: decimal digits (32 bits) are
    // a check value, a well-formed "$argon2id$" string a strong entry.
    static LoginEntry fromText(const std::string& text);
    // The value text that stands for it in the table.
    std::string text() const;
};

// Entries by laboratory number; a laboratory without one cannot log in.
class LoginCheckTable {
public:
    // Nothing for a laboratory without an entry and for a number of 20 or more.
    const LoginEntry* entry(std::uint16_t laboratory) const;
    void setEntry(std::uint16_t laboratory, LoginEntry entry);

    // The legacy check value, when that is the laboratory's entry.
    std::optional<std::uint32_t> checkValue(std::uint16_t laboratory) const;
    void setCheckValue(std::uint16_t laboratory, std::uint32_t value);

private:
    std::array<std::optional<LoginEntry>, LABORATORY_COUNT> entries_{};
};

// One login attempt as the window and kaldra-cli make it, and what it gave:
// what a record of the attempt needs (never anything of the password).
struct LoginOutcome {
    std::uint16_t laboratory = 0;  // as typed, reduced to 16 bits
    bool accepted = false;
    // Refused because the table's entry for the laboratory is malformed: a
    // matter for the administrator, whatever the password.
    bool entryMalformed = false;
};

// The login check: the length rule (1 to 19 bytes) for every entry, then a
// strong entry verifies the password with libsodium and ignores the check
// sum, and a legacy entry compares passwordSum with its check value.
LoginOutcome attemptLogin(const LoginCheckTable& table, const std::string& laboratoryText,
                          const std::string& passwordBytes);

// The accepted laboratory number, or nothing when the login is refused.
std::optional<std::uint16_t> checkLogin(const LoginCheckTable& table,
                                        const std::string& laboratoryText,
                                        const std::string& passwordBytes);

}  // namespace kaldra
