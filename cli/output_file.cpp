/*
 * Sends a command's finished bytes to the place its name selects; the helpers test for the same
 * "-" name.
 */
#include "cli/output_file.h"

#include <algorithm>
#include <ostream>

#include "calibration/errors.h"
#include "calibration/file_replacement.h"

namespace kaldra::cli {

void writeOutput(const std::string& name, const std::string& bytes, std::ostream& out) {
    if (name != STANDARD_OUTPUT) {
        replaceFileContents(name, bytes);
        return;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Without the flush, a full disk could go unnoticed until after the check below.
    out.flush();
    if (!out) throw FileError("Cannot write to standard output");
}

bool atMostOneStandardOutput(std::initializer_list<std::optional<std::string>> names) {
    // An output that was not given is an empty optional and never matches.
    return std::count(names.begin(), names.end(), std::optional<std::string>(STANDARD_OUTPUT)) <= 1;
}

std::string outputDisplayName(const std::string& name) {
    return name == STANDARD_OUTPUT ? "standard output" : name;
}

}  // namespace kaldra::cli
