#pragma once
// The installation's login table, "Kaldra-logins.ini" (installationFiles()
// in platform/ says where it lives):
//
//   [CheckValues]
//   3="$argon2id$v=19$m=65536,t=2,p=1$...$..."
//   7=590
//
// one key per laboratory number 0 to 19 whose value is that laboratory's
// entry: a strong entry (an Argon2id password hash string) or a legacy check
// value. Laboratories without a key cannot log in.

#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "login/login_check.h"

namespace kaldra {

inline constexpr const char* LOGIN_TABLE_SECTION = "CheckValues";
// Every operator's program reads the table; only its owner writes it.
inline constexpr std::filesystem::perms NEW_LOGIN_TABLE_MODE =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
    std::filesystem::perms::group_read | std::filesystem::perms::others_read;

// Paths are the file name's bytes (a command-line argument as it came), so a
// name that is not UTF-8 still names its file.

// Nothing when the file is missing or unreadable: then every login is refused.
std::optional<LoginCheckTable> readLoginTable(const std::string& path);
std::optional<LoginCheckTable> readLoginTable(const QString& path);

// Sets one laboratory's entry, creating the file when needed. Every
// other line of the file stays as it is, and the file is locked from the
// read to the write so that two administrators setting passwords at the
// same time both keep theirs. A new table is made readable by everyone and
// writable by its owner only (0644), whatever the umask: a table others may
// write lets them set any laboratory's password. Throws FileError with the
// path and the reason when the file cannot be read or written; then nothing
// has changed.
void writeLoginEntry(const std::string& path, std::uint16_t laboratory, const LoginEntry& entry);
void writeCheckValue(const std::string& path, std::uint16_t laboratory, std::uint32_t checkValue);

// The password as the bytes the check value is summed over: ISO 8859-1, one
// byte per character. Nothing for a character outside it.
std::optional<std::string> passwordBytes(const QString& password);

}  // namespace kaldra
