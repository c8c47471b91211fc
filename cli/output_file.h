#pragma once
// Where a command's output goes. "-" names standard output, as with common
// command-line tools; any other name is a file, replaced whole when it is a
// regular file and written into when it is a device or a pipe.

#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <string>

namespace kaldra::cli {

inline constexpr const char* STANDARD_OUTPUT = "-";

// For the usage texts of options that name an output.
inline constexpr const char* STANDARD_OUTPUT_HELP =
    "  An output named - goes to standard output.\n";

// Throws FileError when the file cannot be written.
void writeOutput(const std::string& name, const std::string& bytes, std::ostream& out);

// False when more than one of the outputs would go to standard output, where
// their bytes would run together.
bool atMostOneStandardOutput(std::initializer_list<std::optional<std::string>> names);

// How the output is named in a message.
std::string outputDisplayName(const std::string& name);

}  // namespace kaldra::cli
