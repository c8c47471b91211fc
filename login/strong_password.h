#pragma once
// Strong login entries: libsodium's Argon2id password hash strings
// ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"). Unlike a check value, such
// an entry does not give away a password that opens the laboratory: it takes
// a deliberate amount of time and memory per guess, and no other password
// matches it.

#include <string>

namespace kaldra {

inline constexpr const char* STRONG_ENTRY_PREFIX = "$argon2id$";

// A new entry for the password, with a fresh random salt and libsodium's
// interactive limits. Throws std::runtime_error when libsodium cannot
// start or runs out of memory.
std::string strongEntryOf(const std::string& passwordBytes);

// True when the text is an Argon2id hash string libsodium can verify.
bool strongEntryWellFormed(const std::string& entry);

// True when the password is the one the entry was made from.
bool strongEntryMatches(const std::string& entry, const std::string& passwordBytes);

}  // namespace kaldra
