#pragma once
// Text that goes into a file name the program proposes (a sensor ID, a
// serial number): only what is safe in a file name on every system, so that
// a proposed name never leads out of the folder the operator chose.

#include <string>

namespace kaldra {

// ASCII letters, digits, '-' and '.' are kept; any other byte becomes '-'.
// Dots, dashes and spaces at either end are dropped, so the part can start
// neither a hidden file nor a path step. Empty when nothing is left.
std::string fileNamePart(const std::string& text);

}  // namespace kaldra
