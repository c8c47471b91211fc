#include "login/strong_password.h"

#include <sodium.h>

#include <stdexcept>

namespace kaldra {

namespace {

void startSodium() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

bool hasStrongPrefix(const std::string& entry) {
    return entry.rfind(STRONG_ENTRY_PREFIX, 0) == 0;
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
    // needs_rehash parses the string and answers -1 for one it cannot read.
    return hasStrongPrefix(entry) && entry.size() < crypto_pwhash_STRBYTES &&
           crypto_pwhash_str_needs_rehash(entry.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

bool strongEntryMatches(const std::string& entry, const std::string& passwordBytes) {
    startSodium();
    return strongEntryWellFormed(entry) &&
           crypto_pwhash_str_verify(entry.c_str(), passwordBytes.data(), passwordBytes.size()) == 0;
}

}  // namespace kaldra
