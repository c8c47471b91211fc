#pragma once
// INI files on disk, named by their path's bytes as the command line gives
// them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ini_text.h"

namespace kaldra {

// Nothing when the file does not exist. Throws FileError when it exists but
// cannot be read (a folder, no read access).
std::optional<IniText> readIniFile(const std::string& path);

// Changes one value and keeps every other line. The file is locked
// exclusively from before it is read until the new text is in place, so two
// programs changing it at the same time both keep their change; the new
// text replaces the file whole (see replaceFileContents), creating it when
// missing. Throws FileError naming the path, with nothing changed, when the
// file cannot be read, locked or written. A file it creates gets
// newFileMode, when given, whatever the umask (on POSIX systems); an existing
// file keeps its own mode.
void updateIniFile(const std::string& path, std::string_view section, std::string_view key,
                   std::string_view value,
                   std::optional<std::filesystem::perms> newFileMode = std::nullopt);

}  // namespace kaldra
