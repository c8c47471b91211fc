/*
 * Decides whether a laboratory number and password match the login table. attemptLogin reduces the
 * typed number to 16 bits, applies the length rule, looks up the entry and then compares by the
 * entry's kind; checkLogin narrows that outcome to the accepted number. Entries get their kind
 * when they are built, with fromText telling the kinds apart by the form of the stored text.
 */
#include "login/login_check.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <utility>

#include "login/strong_password.h"

namespace kaldra {

std::uint32_t passwordSum(const std::string& passwordBytes) {
    std::uint32_t sum = 0;
    std::uint32_t position = 1;
    // Bytes are read as unsigned, so those above 127 add positive amounts. The bytes 97 and 98
    // give 1 * 97 + 2 * 98 = 293.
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
    // Catches both an empty text and a lone sign, which would otherwise be read as 0.
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // Checking after every digit keeps value far from the 64-bit limit however long the text
        // is. The extra 1 admits 2147483648, which is valid only with a minus sign; the test after
        // the negation refuses it otherwise.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::uint16_t laboratoryNumberFromText(const std::string& text) {
    const std::int32_t number = parseInt32(text).value_or(0);
    // The unsigned cast wraps negatives modulo 2^32 before the mask, so -2 becomes 65534, a number
    // for which entry() finds nothing.
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(number) & 0xFFFF);
}

LoginEntry LoginEntry::legacy(std::uint32_t checkValue) {
    return {Kind::Legacy, checkValue, {}};
}

LoginEntry LoginEntry::strong(std::string hash) {
    return {Kind::Strong, 0, std::move(hash)};
}

namespace {

// Decimal digits only, up to 32 bits.
std::optional<std::uint32_t> checkValueOf(const std::string& text) {
    // Ten digits are enough for 4294967295 and keep the sum well inside 64 bits. Leading zeros
    // count towards the ten.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

LoginEntry LoginEntry::fromText(const std::string& text) {
    if (const auto checkValue = checkValueOf(text)) return legacy(*checkValue);
    if (strongEntryWellFormed(text)) return strong(text);
    // The default kind is Malformed. The text itself is not kept, so text() on this entry returns
    // an empty string.
    return {};
}

std::string LoginEntry::text() const {
    return kind == Kind::Legacy ? std::to_string(checkValue) : hash;
}

const LoginEntry* LoginCheckTable::entry(std::uint16_t laboratory) const {
    if (laboratory >= LABORATORY_COUNT || !entries_[laboratory]) return nullptr;
    // The pointer refers into the table: it must not outlive it, and a later setEntry for the same
    // laboratory changes what it points to.
    return &*entries_[laboratory];
}

void LoginCheckTable::setEntry(std::uint16_t laboratory, LoginEntry entry) {
    // A number of 20 or more is dropped without any signal to the caller.
    if (laboratory < LABORATORY_COUNT) entries_[laboratory] = std::move(entry);
}

std::optional<std::uint32_t> LoginCheckTable::checkValue(std::uint16_t laboratory) const {
    const LoginEntry* found = entry(laboratory);
    if (!found || found->kind != LoginEntry::Kind::Legacy) return std::nullopt;
    return found->checkValue;
}

void LoginCheckTable::setCheckValue(std::uint16_t laboratory, std::uint32_t value) {
    setEntry(laboratory, LoginEntry::legacy(value));
}

LoginOutcome attemptLogin(const LoginCheckTable& table, const std::string& laboratoryText,
                          const std::string& passwordBytes) {
    LoginOutcome attempt;
    // Filled in before the first return, so a refused attempt still reports its laboratory number.
    attempt.laboratory = laboratoryNumberFromText(laboratoryText);
    // This comes before the lookup, so a password of unaccepted length leaves entryMalformed false
    // even where the entry is malformed.
    if (!passwordLengthAccepted(passwordBytes)) return attempt;
    const LoginEntry* entry = table.entry(attempt.laboratory);
    if (!entry) return attempt;
    switch (entry->kind) {
        case LoginEntry::Kind::Legacy:
            attempt.accepted = entry->checkValue == passwordSum(passwordBytes);
            break;
        case LoginEntry::Kind::Strong:
            attempt.accepted = strongEntryMatches(entry->hash, passwordBytes);
            break;
        case LoginEntry::Kind::Malformed:
            attempt.entryMalformed = true;
            break;
    }
    return attempt;
}

std::optional<std::uint16_t> checkLogin(const LoginCheckTable& table,
                                        const std::string& laboratoryText,
                                        const std::string& passwordBytes) {
    const LoginOutcome attempt = attemptLogin(table, laboratoryText, passwordBytes);
    // A malformed entry and a wrong password look the same from here on; callers that must tell
    // them apart need attemptLogin.
    if (!attempt.accepted) return std::nullopt;
    return attempt.laboratory;
}

}  // namespace kaldra
