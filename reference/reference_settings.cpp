#include "reference/reference_settings.h"

#include <QFile>
#include <cmath>

#include "calibration/errors.h"
#include "platform/ini_file.h"
#include "reference/reference_line.h"

namespace kaldra {

namespace {

constexpr const char* REFERENCE_SECTION = "ReferenceInstrument";
constexpr const char* STABILITY_SECTION = "Stability";

// The rates a serial port of either system can be set to.
constexpr int STANDARD_BAUD_RATES[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Reads the values of one settings file, naming the file and the key in
// every complaint.
class SettingsReader {
public:
    SettingsReader(const IniText& text, const QString& fileName)
        : text_(text), fileName_(fileName) {}

    std::string trimmedText(const char* section, const char* key) const {
        return QString::fromUtf8(rawText(section, key)).trimmed().toStdString();
    }

    // Blanks around a command may matter to the instrument; the value is
    // taken as the file gives it.
    std::string rawText(const char* section, const char* key) const {
        return text_.value(section, key).value_or("");
    }

    double positiveNumber(const char* section, const char* key, double defaultValue) const {
        const std::string value = trimmedText(section, key);
        if (value.empty()) return defaultValue;
        bool ok = false;
        const double number = QString::fromStdString(value).toDouble(&ok);
        if (!ok || !std::isfinite(number)) refuse(section, key, value, "is not a number");
        if (number <= 0) refuse(section, key, value, "is not above zero");
        return number;
    }

    [[noreturn]] void refuse(const char* section, const char* key, const std::string& value,
                             const std::string& why) const {
        throw ReferenceSettingsError(QStringLiteral("Settings file %1: [%2] %3=%4 %5")
                                         .arg(fileName_, section, key,
                                              QString::fromStdString(value),
                                              QString::fromStdString(why))
                                         .toStdString());
    }

private:
    const IniText& text_;
    QString fileName_;
};

bool namesNoPort(const std::string& port) {
    return port.empty() || QString::fromStdString(port).compare("none", Qt::CaseInsensitive) == 0;
}

int baudRate(const SettingsReader& reader) {
    const std::string value = reader.trimmedText(REFERENCE_SECTION, "Baud");
    if (value.empty()) return DEFAULT_REFERENCE_BAUD;
    bool ok = false;
    const int baud = QString::fromStdString(value).toInt(&ok);
    for (const int rate : STANDARD_BAUD_RATES)
        if (ok && baud == rate) return baud;
    reader.refuse(REFERENCE_SECTION, "Baud", value, "is not a standard baud rate");
}

ReferenceProtocol protocol(const SettingsReader& reader) {
    const std::string value = reader.trimmedText(REFERENCE_SECTION, "Protocol");
    const QString name = QString::fromStdString(value).toLower();
    if (name.isEmpty() || name == "query") return ReferenceProtocol::Query;
    if (name == "stream") return ReferenceProtocol::Stream;
    reader.refuse(REFERENCE_SECTION, "Protocol", value, "is neither query nor stream");
}

std::string command(const SettingsReader& reader) {
    const std::string value = reader.rawText(REFERENCE_SECTION, "Command");
    if (value.empty()) return DEFAULT_REFERENCE_COMMAND;
    return unescapedCommand(value);
}

std::string pattern(const SettingsReader& reader) {
    const std::string value = reader.trimmedText(REFERENCE_SECTION, "Pattern");
    if (value.empty()) return DEFAULT_REFERENCE_PATTERN;
    if (const std::optional<std::string> problem = referencePatternProblem(value))
        reader.refuse(REFERENCE_SECTION, "Pattern", value, *problem);
    return value;
}

ReferenceSettings lineSettings(const SettingsReader& reader, const std::string& port) {
    ReferenceSettings settings;
    settings.port = port;
    settings.baud = baudRate(reader);
    settings.protocol = protocol(reader);
    settings.command = command(reader);
    settings.pattern = pattern(reader);
    return settings;
}

// No file reads as an empty one: every setting takes its default.
IniText settingsText(const QString& settingsFile) {
    try {
        return readIniFile(QFile::encodeName(settingsFile).toStdString()).value_or(IniText());
    } catch (const FileError& error) {
        throw ReferenceSettingsError(QStringLiteral("Settings file %1 cannot be read: %2")
                                         .arg(settingsFile, QString::fromStdString(error.what()))
                                         .toStdString());
    }
}

}  // namespace

std::string unescapedCommand(const std::string& text) {
    std::string command;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const std::string_view escapes = "rnt\\";
        if (c != '\\' || escapes.find(next) == std::string_view::npos || next == '\0') {
            command.push_back(c);
            continue;
        }
        command.push_back(next == 'r' ? '\r' : next == 'n' ? '\n' : next == 't' ? '\t' : '\\');
        ++i;
    }
    return command;
}

std::optional<ReferenceSettings> referenceSettingsFrom(const IniText& text,
                                                       const QString& fileName) {
    const SettingsReader reader(text, fileName);
    const std::string port = reader.trimmedText(REFERENCE_SECTION, "Port");
    if (namesNoPort(port)) return std::nullopt;
    return lineSettings(reader, port);
}

StabilitySettings stabilitySettingsFrom(const IniText& text, const QString& fileName) {
    const SettingsReader reader(text, fileName);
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
    return lineSettings(SettingsReader(text, settingsFile), port);
}

StabilitySettings stabilitySettingsFrom(const QString& settingsFile) {
    return stabilitySettingsFrom(settingsText(settingsFile), settingsFile);
}

}  // namespace kaldra
