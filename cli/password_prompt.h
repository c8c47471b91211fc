#pragma once
// Reads a password from the terminal without echo, or a line of standard
// input when that is not a terminal.

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>

namespace kaldra::cli {

// Far beyond any password, small enough that a runaway input cannot fill
// the memory.
inline constexpr std::size_t MAX_PASSWORD_LINE_BYTES = 1024;

// A password line that is refused before it is looked at: longer than
// MAX_PASSWORD_LINE_BYTES, or holding a NUL byte (which a C string, and so
// the terminal's own tools, would cut short).
class PasswordLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An empty line, or none at all, is no password: nothing to check or set.
inline constexpr const char* NO_PASSWORD_TEXT = "no password given";

bool standardInputIsTerminal();

// The prompt goes to `prompt` only when reading from a terminal. Nothing at
// end of input. The line end is not part of the password. Throws
// PasswordLineError. A signal that ends the program during the prompt
// leaves the terminal's echo as it found it.
std::optional<std::string> readPassword(std::istream& in, std::ostream& prompt,
                                        const std::string& promptText);

}  // namespace kaldra::cli
