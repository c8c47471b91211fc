/*
 * Turns the [Generator] section into a GeneratorSettings whose commands, pattern and port have
 * been checked, and builds the text that sets a dew point. The overload that takes a path reads
 * the file and hands its text to the other, which stops with nothing when no generator is named
 * and otherwise reads key after key, falling back to defaults and refusing what cannot be used.
 * One placeholder parser serves both the check of SetCommand and its later filling, so a command
 * that passes the check can also be filled.
 */
#include "reference/generator_settings.h"

#include <array>
#include <charconv>
#include <string_view>

#include "platform/ini_values.h"
#include "reference/reference_line.h"
#include "reference/reference_settings.h"

namespace kaldra {

namespace {

constexpr const char* GENERATOR_SECTION = "Generator";
// Left without the closing brace so that a malformed form such as "{value:d}" is still found and
// counted, and can be refused for its form instead of being reported as absent.
constexpr std::string_view PLACEHOLDER_START = "{value";

using SettingsReader = IniValueReader<GeneratorSettingsError>;

// "{value}" writes the dew point in its shortest form, "{value:.Nf}" with N
// decimals.
struct Placeholder {
    std::size_t at = 0;
    std::size_t length = 0;
    std::optional<int> decimals;
};

// Counts every start, well formed or not. Each search resumes one character after the last hit, so
// two placeholders side by side are both seen.
std::size_t placeholderCount(std::string_view command) {
    std::size_t count = 0;
    for (auto at = command.find(PLACEHOLDER_START); at != std::string_view::npos;
         at = command.find(PLACEHOLDER_START, at + 1))
        ++count;
    return count;
}

// The placeholder that starts at `at`, when it is one of the two forms.
std::optional<Placeholder> placeholderAt(std::string_view command, std::size_t at) {
    // `at` must come from a find of PLACEHOLDER_START: the start then fits in the command, and
    // substr gets a position no further than its end.
    const std::string_view rest = command.substr(at + PLACEHOLDER_START.size());
    if (rest.starts_with("}")) return Placeholder{at, PLACEHOLDER_START.size() + 1, std::nullopt};
    // ":.Nf}" with one digit N
    const bool decimalsForm = rest.size() >= 5 && rest.starts_with(":.") && rest[2] >= '0' &&
                              rest[2] <= '9' && rest.substr(3, 2) == "f}";
    // The digit's distance from '0' is its value, so "{value:.2f}" gives 2. The -1 never leaves
    // the function, as the next line returns for any other form.
    const int decimals = decimalsForm ? rest[2] - '0' : -1;
    if (!decimalsForm || decimals > MOST_GENERATOR_DECIMALS) return std::nullopt;
    // The five characters are those of ":.2f}", so "{value:.2f}" has length 6 + 5 = 11.
    return Placeholder{at, PLACEHOLDER_START.size() + 5, decimals};
}

// Insists on exactly one start before looking at its form, so the find below cannot fail and no
// second placeholder is left unfilled in the command.
std::optional<Placeholder> placeholderOf(std::string_view command) {
    if (placeholderCount(command) != 1) return std::nullopt;
    return placeholderAt(command, command.find(PLACEHOLDER_START));
}

// Without decimals to_chars picks the shortest text that reads back as the same number, so -20
// gives "-20", while two decimals give "-20.00". The sign is dropped only when nothing but zeros
// is left: -0.004 with two decimals becomes "0.00", but -0.04 keeps its minus because of the 4.
std::string dewPointText(double dewPointC, std::optional<int> decimals) {
    std::array<char, 64> buffer{};
    // to_chars, unlike printf, writes a decimal point whatever the locale.
    const auto [end, error] = decimals ? std::to_chars(buffer.begin(), buffer.end(), dewPointC,
                                                       std::chars_format::fixed, *decimals)
                                       : std::to_chars(buffer.begin(), buffer.end(), dewPointC);
    // When the number does not fit, to_chars leaves the buffer's contents unspecified, so none of
    // it is used and the text is empty.
    std::string text(buffer.begin(), error == std::errc() ? end : buffer.begin());
    // "-0.00" for a dew point a hair below zero: some generators refuse it.
    if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

// Upper and lower case are alike, and an empty value counts as command. This relies on refuse()
// not returning, as no kind is returned after it.
GeneratorKind kind(const SettingsReader& reader) {
    const std::string value = reader.trimmed(GENERATOR_SECTION, "Kind");
    const QString name = QString::fromStdString(value).toLower();
    if (name.isEmpty() || name == "command") return GeneratorKind::Command;
    if (name == "manual") return GeneratorKind::Manual;
    reader.refuse(GENERATOR_SECTION, "Kind", value, "is neither command nor manual");
}

// A command that is absent or empty takes its default; escapes resolved.
std::string commandText(const SettingsReader& reader, const char* key, const char* defaultText) {
    const std::string value = reader.raw(GENERATOR_SECTION, key).value_or("");
    // Only the file's text is unescaped. The default already holds a real carriage return, written
    // as \r in the C++ source.
    return value.empty() ? defaultText : unescapedCommand(value);
}

// A setting that may be given empty on purpose ("SetReply=": no reply).
std::optional<std::string> givenText(const SettingsReader& reader, const char* key) {
    return reader.raw(GENERATOR_SECTION, key);
}

std::string setCommand(const SettingsReader& reader) {
    // The check runs on the unescaped command, the one that will be sent, while a refusal quotes
    // the value as the reader gives it raw, so the operator can find it in the file.
    const std::string command = commandText(reader, "SetCommand", DEFAULT_GENERATOR_SET_COMMAND);
    if (const std::optional<std::string> problem = generatorSetCommandProblem(command))
        reader.refuse(GENERATOR_SECTION, "SetCommand",
                      reader.raw(GENERATOR_SECTION, "SetCommand").value_or(""), *problem);
    return command;
}

std::string queryCommand(const SettingsReader& reader) {
    // Unlike commandText, this tells an absent key from an empty one: absent takes the default,
    // while "QueryCommand=" stays empty and means the generator cannot be asked.
    const std::optional<std::string> value = givenText(reader, "QueryCommand");
    if (!value) return DEFAULT_GENERATOR_QUERY_COMMAND;
    return unescapedCommand(*value);
}

std::string queryPattern(const SettingsReader& reader) {
    const std::string value = reader.trimmed(GENERATOR_SECTION, "QueryPattern");
    if (value.empty()) return DEFAULT_GENERATOR_QUERY_PATTERN;
    // Checking the pattern while reading lets a bad one be refused with its section and key,
    // before anything tries to match a line with it.
    if (const std::optional<std::string> problem = referencePatternProblem(value))
        reader.refuse(GENERATOR_SECTION, "QueryPattern", value, *problem);
    return value;
}

std::string port(const SettingsReader& reader, GeneratorKind kind) {
    const std::string value = reader.trimmed(GENERATOR_SECTION, "Port");
    // Comes before the port check because a manual generator needs no port. One given anyway is
    // dropped, which keeps the port empty for Manual.
    if (kind == GeneratorKind::Manual) return {};
    // Reached with Kind=command and no port. With an empty Kind= the caller has already made sure
    // that a port is named, so the refusal can point at Kind.
    if (namesNoPort(value))
        reader.refuse(GENERATOR_SECTION, "Kind", reader.trimmed(GENERATOR_SECTION, "Kind"),
                      "needs a Port= to reach the generator on");
    return value;
}

GeneratorSettings generatorSettings(const SettingsReader& reader) {
    GeneratorSettings settings;
    // The kind has to be known first, since it decides whether a port is required. The first value
    // refused ends the reading, so later keys are not looked at.
    settings.kind = kind(reader);
    settings.port = port(reader, settings.kind);
    settings.baud = lineBaudRate(reader, GENERATOR_SECTION);
    settings.setCommand = setCommand(reader);
    // Trimming makes a reply of blanks alone the same as an empty one: no reply is expected.
    settings.setReply =
        QString::fromStdString(givenText(reader, "SetReply").value_or(DEFAULT_GENERATOR_SET_REPLY))
            .trimmed()
            .toStdString();
    settings.queryCommand = queryCommand(reader);
    settings.queryPattern = queryPattern(reader);
    // The field still holds its initial value here and so serves as the default.
    settings.replyTimeoutSeconds =
        reader.positiveNumber(GENERATOR_SECTION, "ReplyTimeout", settings.replyTimeoutSeconds);
    return settings;
}

}  // namespace

std::optional<std::string> generatorSetCommandProblem(const std::string& setCommand) {
    // The count is judged before the form so that each mistake gets its own message. "DPSET
    // {value:.5f}" has one placeholder and passes both counts, but is refused below because 5 is
    // above the limit of 4.
    const std::size_t count = placeholderCount(setCommand);
    if (count == 0) return "has no {value} placeholder";
    if (count > 1) return "has more than one {value} placeholder";
    if (!placeholderOf(setCommand))
        return "has a placeholder other than {value} or {value:.Nf} with N from 0 to " +
               std::to_string(MOST_GENERATOR_DECIMALS);
    return std::nullopt;
}

std::string generatorSetCommandFor(const std::string& setCommand, double dewPointC) {
    const std::optional<Placeholder> placeholder = placeholderOf(setCommand);
    // Commands with several placeholders or a malformed one also come back unchanged, so run
    // generatorSetCommandProblem on a command first.
    if (!placeholder) return setCommand;
    std::string command = setCommand;
    // In "DPSET {value:.2f}\r" the placeholder is at 6 with length 11; replacing it for -20 gives
    // "DPSET -20.00\r" and leaves the carriage return in place.
    command.replace(placeholder->at, placeholder->length,
                    dewPointText(dewPointC, placeholder->decimals));
    return command;
}

std::optional<GeneratorSettings> generatorSettingsFrom(const IniText& text,
                                                       const QString& fileName) {
    const SettingsReader reader(text, SETTINGS_FILE_KIND, fileName);
    // Either key is enough: Kind=manual alone makes a generator, and so does a port alone, as a
    // command generator. Other keys, such as Baud= by itself, do not.
    const bool named = !reader.trimmed(GENERATOR_SECTION, "Kind").empty() ||
                       !namesNoPort(reader.trimmed(GENERATOR_SECTION, "Port"));
    if (!named) return std::nullopt;
    return generatorSettings(reader);
}

std::optional<GeneratorSettings> generatorSettingsFrom(const QString& settingsFile) {
    const std::optional<IniText> text =
        readIniFileOr<GeneratorSettingsError>(settingsFile, SETTINGS_FILE_KIND);
    if (!text) return std::nullopt;
    return generatorSettingsFrom(*text, settingsFile);
}

}  // namespace kaldra
