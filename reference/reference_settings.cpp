/*
 * Turns the reference instrument's and the stability rule's sections of an INI text into settings
 * structs, with defaults for keys left out. The overloads that take a file name read the file
 * first and hand its text on, so both ways in share the same checks. Values that cannot be used
 * end in the reader's refuse, which has to leave by throwing, because some functions here have no
 * return after it. A missing port ends the reading before the other instrument keys are looked at,
 * unless the caller gives the port itself.
 */
#include "reference/reference_settings.h"

#include "platform/ini_values.h"
#include "reference/reference_line.h"

namespace kaldra {

namespace {

constexpr const char* REFERENCE_SECTION = "ReferenceInstrument";
constexpr const char* STABILITY_SECTION = "Stability";

// The rates a serial port of either system can be set to.
constexpr int STANDARD_BAUD_RATES[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

using SettingsReader = IniValueReader<ReferenceSettingsError>;

ReferenceProtocol protocol(const SettingsReader& reader) {
    const std::string value = reader.trimmed(REFERENCE_SECTION, "Protocol");
    // Lower-cased for the comparison only; a refusal quotes the value as it was written.
    const QString name = QString::fromStdString(value).toLower();
    if (name.isEmpty() || name == "query") return ReferenceProtocol::Query;
    if (name == "stream") return ReferenceProtocol::Stream;
    reader.refuse(REFERENCE_SECTION, "Protocol", value, "is neither query nor stream");
}

std::string command(const SettingsReader& reader) {
    // Read raw rather than trimmed, since blanks at either end may belong to the command.
    const std::string value = reader.raw(REFERENCE_SECTION, "Command").value_or("");
    // The default already holds a real carriage return, so it skips the unescaping.
    if (value.empty()) return DEFAULT_REFERENCE_COMMAND;
    return unescapedCommand(value);
}

std::string pattern(const SettingsReader& reader) {
    const std::string value = reader.trimmed(REFERENCE_SECTION, "Pattern");
    if (value.empty()) return DEFAULT_REFERENCE_PATTERN;
    // Checked while the settings are read, so a bad pattern is refused by its key here and not met
    // later at the first line from the port.
    if (const std::optional<std::string> problem = referencePatternProblem(value))
        reader.refuse(REFERENCE_SECTION, "Pattern", value, *problem);
    return value;
}

// Takes the port from the caller and not from the reader, so a port given apart stands even where
// the file names none.
ReferenceSettings lineSettings(const SettingsReader& reader, const std::string& port) {
    ReferenceSettings settings;
    settings.port = port;
    settings.baud = lineBaudRate(reader, REFERENCE_SECTION);
    settings.protocol = protocol(reader);
    settings.command = command(reader);
    settings.pattern = pattern(reader);
    return settings;
}

// No file reads as an empty one: every setting takes its default.
IniText settingsText(const QString& settingsFile) {
    return readIniFileOr<ReferenceSettingsError>(settingsFile, SETTINGS_FILE_KIND)
        .value_or(IniText());
}

}  // namespace

bool namesNoPort(const std::string& port) {
    return port.empty() || QString::fromStdString(port).compare("none", Qt::CaseInsensitive) == 0;
}

int lineBaudRate(const IniValues& values, const char* section) {
    const std::string value = values.trimmed(section, "Baud");
    if (value.empty()) return DEFAULT_REFERENCE_BAUD;
    bool ok = false;
    const int baud = QString::fromStdString(value).toInt(&ok);
    // A text that is no integer leaves ok false and falls through to the refusal, as does a number
    // off the list: 9600 is returned, 9601 and 96x are refused.
    for (const int rate : STANDARD_BAUD_RATES)
        if (ok && baud == rate) return baud;
    values.refuse(section, "Baud", value, "is not a standard baud rate");
}

std::string unescapedCommand(const std::string& text) {
    std::string command;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const std::string_view escapes = "rnt\\";
        // A backslash before any other character is copied alone and the next round copies that
        // character, so \q stays \q. The six characters SEND\r become five, the last a carriage
        // return.
        if (c != '\\' || escapes.find(next) == std::string_view::npos || next == '\0') {
            command.push_back(c);
            continue;
        }
        command.push_back(next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : '\\');
        // Steps over the second character of the pair; without it the three characters \\n would
        // also yield a line feed.
        ++i;
    }
    return command;
}

std::optional<ReferenceSettings> referenceSettingsFrom(const IniText& text,
                                                       const QString& fileName) {
    const SettingsReader reader(text, SETTINGS_FILE_KIND, fileName);
    const std::string port = reader.trimmed(REFERENCE_SECTION, "Port");
    if (namesNoPort(port)) return std::nullopt;
    return lineSettings(reader, port);
}

StabilitySettings stabilitySettingsFrom(const IniText& text, const QString& fileName) {
    const SettingsReader reader(text, SETTINGS_FILE_KIND, fileName);
    const StabilitySettings defaults;
    StabilitySettings settings;
    settings.minutes = reader.positiveNumber(STABILITY_SECTION, "Minutes", defaults.minutes);
    settings.dewPointDrift =
        reader.positiveNumber(STABILITY_SECTION, "DewPoint", defaults.dewPointDrift);
    settings.capacitanceDrift =
        reader.positiveNumber(STABILITY_SECTION, "Capacitance", defaults.capacitanceDrift);
    return settings;
}

std::optional<ReferenceSettings> referenceSettingsFrom(const QString& settingsFile) {
    return referenceSettingsFrom(settingsText(settingsFile), settingsFile);
}

ReferenceSettings referenceSettingsFrom(const QString& settingsFile, const std::string& port) {
    const IniText text = settingsText(settingsFile);
    return lineSettings(SettingsReader(text, SETTINGS_FILE_KIND, settingsFile), port);
}

StabilitySettings stabilitySettingsFrom(const QString& settingsFile) {
    return stabilitySettingsFrom(settingsText(settingsFile), settingsFile);
}

}  // namespace kaldra
