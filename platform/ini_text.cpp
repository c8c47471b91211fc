/*
 * Holds an INI text as a list of lines and interprets a line only when a value is looked up or
 * set. The constructor splits the bytes and remembers the line end and whether the last line had
 * one, and bytes() joins the lines again with both. value() and setValue() walk the lines the same
 * way: a header switches the current section on or off, and keyOf picks out the key lines between
 * headers. iniValueText and unquoted are the two directions of the quoting.
 */
#include "platform/ini_text.h"

#include <stdexcept>

namespace kaldra {

namespace {

constexpr std::string_view BLANKS = " \t";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(BLANKS);
    return text.substr(first, last - first + 1);
}

// "[Name]" gives Name; anything else nothing.
std::optional<std::string_view> sectionName(std::string_view line) {
    const std::string_view text = trimmed(line);
    if (text.size() < 2 || text.front() != '[') return std::nullopt;
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // Whatever follows the first "]" is ignored, so "[ Name ] x" also gives Name.
    return trimmed(text.substr(1, close - 1));
}

bool isComment(std::string_view line) {
    const std::string_view text = trimmed(line);
    return !text.empty() && text.front() == ';';
}

// The key of a "key=value" line; nothing for other lines.
std::optional<std::string_view> keyOf(std::string_view line) {
    // Comments and headers are ruled out before the "=" is looked for, so neither ";a=1" nor
    // "[a=b]" counts as a key line.
    if (isComment(line) || sectionName(line)) return std::nullopt;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return trimmed(line.substr(0, equals));
}

// Quoted parts lose their quotes, backslash escapes are resolved, and a ";"
// outside quotes starts a comment; blanks outside quotes are trimmed.
std::string unquoted(std::string_view text) {
    std::string value;
    std::string pendingBlanks;
    bool inQuotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (!inQuotes && c == ';') break;
        if (c == '"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (!inQuotes && (c == ' ' || c == '\t')) {
            // Blanks are held back until another character follows. In " a  b ; x" the first blank
            // is dropped, the two inner ones are added when b arrives, and the one before ";" is
            // never added, which leaves "a  b".
            if (!value.empty()) pendingBlanks.push_back(c);
            continue;
        }
        // The escaped character is taken here and skips the quote test above, so \" gives a quote
        // without ending the quoted part. A backslash at the very end stays as it is.
        if (c == '\\' && i + 1 < text.size()) {
            c = text[++i];
            if (c == 'n') c = '\n';
            if (c == 't') c = '\t';
            if (c == 'r') c = '\r';
        }
        value += pendingBlanks;
        pendingBlanks.clear();
        value.push_back(c);
    }
    return value;
}

bool isPlain(std::string_view value) {
    if (value.empty()) return true;
    // A blank at either end needs quotes, since unquoted() would trim it; blanks inside a bare
    // value survive.
    if (value.front() == ' ' || value.back() == ' ' || value.front() == '@') return false;
    for (const char c : value) {
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || std::string_view("_-+.:/ ").find(c) !=
                                                        std::string_view::npos;
        if (!safe) return false;
    }
    return true;
}

}  // namespace

std::string iniValueText(std::string_view value) {
    // Refused before anything is written out: a line end in the value would split its line in two.
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw std::invalid_argument("a settings value holds a control character");
    // "590" stays bare, while an Argon2id string gets quotes because "$", "=" and "," are not in
    // the plain set.
    if (isPlain(value)) return std::string(value);
    std::string text = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') text.push_back('\\');
        text.push_back(c);
    }
    return text + "\"";
}

IniText::IniText(std::string_view bytes) {
    const auto firstEnd = bytes.find('\n');
    if (firstEnd != std::string_view::npos && firstEnd > 0 && bytes[firstEnd - 1] == '\r')
        lineEnd_ = "\r\n";
    // An empty text counts as ended, so the first line added to it gets a line end.
    endsWithLineEnd_ = bytes.empty() || bytes.back() == '\n';
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines_.emplace_back(line);
        start = end + 1;
    }
}

std::optional<std::string> IniText::value(std::string_view section, std::string_view key) const {
    // The walk goes on after a match, so a later line wins, also one in a second section of the
    // same name.
    std::optional<std::string> found;
    bool inSection = false;
    for (const std::string& line : lines_) {
        if (const auto name = sectionName(line)) {
            inSection = *name == section;
            continue;
        }
        const auto lineKey = keyOf(line);
        if (inSection && lineKey && *lineKey == key)
            found = unquoted(std::string_view(line).substr(line.find('=') + 1));
    }
    return found;
}

void IniText::setValue(std::string_view section, std::string_view key, std::string_view value) {
    // Built before any line is touched, so a value that iniValueText refuses leaves the text
    // unchanged.
    const std::string newLine = std::string(key) + "=" + iniValueText(value);
    bool inSection = false;
    bool replaced = false;
    std::optional<std::size_t> sectionEnd;  // after the section's last key or header
    // No increment here: after an erase the next line has moved to index i and must still be
    // looked at.
    for (std::size_t i = 0; i < lines_.size();) {
        if (const auto name = sectionName(lines_[i])) {
            inSection = *name == section;
            if (inSection) sectionEnd = i + 1;
            ++i;
            continue;
        }
        const auto lineKey = keyOf(lines_[i]);
        if (inSection && lineKey) {
            if (*lineKey == key) {
                if (replaced) {
                    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                lines_[i] = newLine;
                replaced = true;
            }
            // Moves only past key lines. With "[A]", "a=1", "; note", a new key goes to index 2,
            // right after "a=1" and before the comment.
            sectionEnd = i + 1;
        }
        ++i;
    }
    if (replaced) return;
    if (sectionEnd) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), newLine);
        return;
    }
    // A blank line sets the new section off, unless the text is empty or already ends with one.
    if (!lines_.empty() && !trimmed(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(newLine);
    endsWithLineEnd_ = true;
}

std::string IniText::bytes() const {
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        text += lines_[i];
        if (i + 1 < lines_.size() || endsWithLineEnd_) text += lineEnd_;
    }
    return text;
}

}  // namespace kaldra
