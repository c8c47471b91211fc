#pragma once
// The table file and the sensor ID are single-byte text (ISO 8859-1): one
// byte per character. Messages and documents for people are UTF-8; this
// turns such bytes into the same characters in UTF-8.

#include <string>

namespace kaldra {

std::string latin1ToUtf8(const std::string& bytes);

}  // namespace kaldra
