#pragma once
// Replacing a file's contents without ever leaving a half-written file in
// its place: the new contents go to a temporary file in the same folder,
// which then takes the old file's name (and permissions). An existing file
// the user may not write is refused, as a direct open for writing would.
// Only regular files are replaced that way: a device, a pipe or a socket
// (also behind a link, such as /dev/stdout) is written into in place, and a
// folder is refused. Paths are the file system's bytes, as the command line
// gives them.

#include <string>

namespace kaldra {

// Throws FileError naming the path and the system's reason; the old file,
// if any, is then unchanged and no temporary file is left behind.
void replaceFileContents(const std::string& path, const std::string& contents);

}  // namespace kaldra
