#pragma once
// The installation's login table, "Kaldra-logins.ini" (installationFiles()
// in platform/ says where it lives):
//
//   [CheckValues]
//   7=590
//
// one key per laboratory number 0 to 19 whose value is the check value of
// that laboratory's password. Laboratories without a key cannot log in.

#include <QString>
#include <cstdint>
#include <optional>

#include "login/login_check.h"

namespace kaldra {

// Nothing when the file is missing or unreadable: then every login is refused.
std::optional<LoginCheckTable> readLoginTable(const QString& path);

// Sets one laboratory's check value, creating the file when needed and keeping
// the others. False when the file cannot be written.
bool writeCheckValue(const QString& path, std::uint16_t laboratory, std::uint32_t checkValue);

// The password as the bytes the check value is summed over: ISO 8859-1, one
// byte per character. Nothing for a character outside it.
std::optional<std::string> passwordBytes(const QString& password);

}  // namespace kaldra
