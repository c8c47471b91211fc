#pragma once
// Reads a password from the terminal without echo, or a line of standard
// input when that is not a terminal.

#include <iosfwd>
#include <optional>
#include <string>

namespace kaldra::cli {

bool standardInputIsTerminal();

// The prompt goes to `prompt` only when reading from a terminal. Nothing at
// end of input. The line end is not part of the password.
std::optional<std::string> readPassword(std::istream& in, std::ostream& prompt,
                                        const std::string& promptText);

}  // namespace kaldra::cli
