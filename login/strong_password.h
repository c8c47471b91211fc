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

// How many times the program's own cost (memory, passes, lanes) an entry may
// ask for. A verification takes as long and as much memory as the entry
// says, so a doctored entry asking for more could tie a login up for half a
// minute and a GiB.
inline constexpr unsigned STRONG_ENTRY_COST_FACTOR = 4;

// True when the text is an Argon2id hash string libsodium can verify whose
// cost stays within STRONG_ENTRY_COST_FACTOR times that of strongEntryOf.
bool strongEntryWellFormed(const std::string& entry);

// True when the password is the one the entry was made from.
bool strongEntryMatches(const std::string& entry, const std::string& passwordBytes);

}  // namespace kaldra
