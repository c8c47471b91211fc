#pragma once
// The text of an INI file in the form the Qt settings format reads and
// writes ("[Section]" lines, "key=value" lines, ";" comments, values in
// double quotes when they need them), kept as the lines it has. One value
// can be changed while every other line, comments and lines the format does
// not understand included, stays exactly as it was: an administrator's
// edits survive the program's writes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaldra {

class IniText {
public:
    IniText() = default;
    explicit IniText(std::string_view bytes);

    // The value of the last "key=" line of the section, unquoted, as the Qt
    // settings format reads it; nothing without one.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // Replaces the section's first "key=" line (and drops later ones, which
    // would hide it), or adds the line at the end of the section, or adds the
    // section at the end of the text. Throws std::invalid_argument for a
    // value with a control character, which no settings value holds.
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    std::string bytes() const;

private:
    std::vector<std::string> lines_;  // without their line ends
    std::string lineEnd_ = "\n";
    bool endsWithLineEnd_ = true;
};

// The value as a "key=" line writes it: bare when it is plain, in double
// quotes with backslash escapes otherwise.
std::string iniValueText(std::string_view value);

}  // namespace kaldra
