/*
 * Makes, checks and verifies Argon2id password entries with libsodium. An entry's own text says
 * how much memory and time its verification takes, so strongEntryMatches first has
 * strongEntryWellFormed parse that cost and compare it with fixed bounds, and only then starts the
 * hash. Each public function initialises libsodium itself, so callers need no set-up call.
 */
#include "login/strong_password.h"

#include <sodium.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace kaldra {

namespace {

void startSodium() {
    // sodium_init answers 1 when the library is already initialised, so only a negative result is
    // a failure and repeated calls do no harm.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

bool hasStrongPrefix(const std::string& entry) {
    return entry.rfind(STRONG_ENTRY_PREFIX, 0) == 0;
}

// The cost an entry asks for: "m=<KiB>,t=<passes>,p=<lanes>", its third
// "$"-separated field.
struct EntryCost {
    std::uint64_t memoryKib = 0;
    std::uint64_t passes = 0;
    std::uint64_t lanes = 0;
};

std::optional<std::uint64_t> costValue(std::string_view field, std::string_view name) {
    // substr shortens itself to what is there, so an empty or too short field fails the comparison
    // instead of throwing.
    if (field.substr(0, name.size()) != name) return std::nullopt;
    field.remove_prefix(name.size());
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The number must fill the rest of the field: "t=2x" stops early and is refused, as are "t="
    // and a number too large for 64 bits.
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

// The n-th piece of the text cut at each separator, empty when it has fewer.
std::string_view piece(std::string_view text, char separator, int n) {
    for (; n > 0; --n) {
        const std::size_t next = text.find(separator);
        if (next == std::string_view::npos) return {};
        text.remove_prefix(next + 1);
    }
    return text.substr(0, text.find(separator));
}

std::optional<EntryCost> costOf(std::string_view entry) {
    // The entry starts with "$", so piece 0 is empty, 1 is "argon2id", 2 is "v=19" and 3 is the
    // cost, such as "m=65536,t=2,p=1".
    const std::string_view fields = piece(entry, '$', 3);
    const auto memory = costValue(piece(fields, ',', 0), "m=");
    const auto passes = costValue(piece(fields, ',', 1), "t=");
    const auto lanes = costValue(piece(fields, ',', 2), "p=");
    if (!memory || !passes || !lanes) return std::nullopt;
    return EntryCost{*memory, *passes, *lanes};
}

// libsodium's limits are in bytes, the entry's memory in KiB; strongEntryOf
// uses one lane.
bool costWithinBounds(const EntryCost& cost) {
    // The interactive limits are 64 MiB and 2 passes, so with a factor of 4 an entry may ask for
    // up to 262144 KiB, 8 passes and 4 lanes.
    return cost.memoryKib <=
               STRONG_ENTRY_COST_FACTOR * (crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024) &&
           cost.passes <= STRONG_ENTRY_COST_FACTOR * crypto_pwhash_OPSLIMIT_INTERACTIVE &&
           cost.lanes <= STRONG_ENTRY_COST_FACTOR * 1;
}

}  // namespace

std::string strongEntryOf(const std::string& passwordBytes) {
    startSodium();
    char entry[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(entry, passwordBytes.data(), passwordBytes.size(),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("not enough memory to make the password entry");
    return entry;
}

bool strongEntryWellFormed(const std::string& entry) {
    startSodium();
    // STRBYTES counts the closing zero byte, so the text itself must be shorter than that.
    if (!hasStrongPrefix(entry) || entry.size() >= crypto_pwhash_STRBYTES) return false;
    const std::optional<EntryCost> cost = costOf(entry);
    // needs_rehash parses the string and answers -1 for one it cannot read.
    return cost && costWithinBounds(*cost) &&
           crypto_pwhash_str_needs_rehash(entry.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

bool strongEntryMatches(const std::string& entry, const std::string& passwordBytes) {
    startSodium();
    return strongEntryWellFormed(entry) &&
           crypto_pwhash_str_verify(entry.c_str(), passwordBytes.data(), passwordBytes.size()) == 0;
}

}  // namespace kaldra
