#pragma once
// How the reference hygrometer is reached and when a plateau counts as
// stable, from the settings file Kaldra-config.ini:
//
//   [ReferenceInstrument]
//   Port=       the instrument's port; empty or none: no reference instrument
//   Baud=       9600 (8 data bits, no parity, one stop bit)
//   Protocol=   query (a command asks for each reading) or stream (the
//               instrument sends on its own)
//   Command=    what asks for a reading, default SEND\r (\r \n \t \\ allowed)
//   Pattern=    a regular expression with exactly one capture group around
//               the dew point in degrees C. As in every value of the file, a
//               backslash is written twice: Pattern="dp=\\s*(\\S+)"
//   [Stability]
//   Minutes=     3     the window both series must have settled over
//   DewPoint=    0.05  largest drift of the reference, degrees C a minute
//   Capacitance= 0.1   largest drift of the transmitter, % a minute

#include <QString>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/ini_text.h"
#include "platform/ini_values.h"

namespace kaldra {

// How complaints about Kaldra-config.ini name it.
inline constexpr const char* SETTINGS_FILE_KIND = "Settings file";

enum class ReferenceProtocol { Query, Stream };

inline constexpr int DEFAULT_REFERENCE_BAUD = 9600;
inline constexpr const char* DEFAULT_REFERENCE_COMMAND = "SEND\r";
// A line like "Tdp= -40.12 'C", with a decimal point or comma.
inline constexpr const char* DEFAULT_REFERENCE_PATTERN =
    R"(Tdp\s*=\s*([-+]?\d+(?:[.,]\d+)?)\s*'\s*C)";

struct ReferenceSettings {
    std::string port;
    int baud = DEFAULT_REFERENCE_BAUD;
    ReferenceProtocol protocol = ReferenceProtocol::Query;
    std::string command = DEFAULT_REFERENCE_COMMAND;
    std::string pattern = DEFAULT_REFERENCE_PATTERN;
};

struct StabilitySettings {
    double minutes = 3.0;
    double dewPointDrift = 0.05;    // degrees C per minute
    double capacitanceDrift = 0.1;  // percent of the mean per minute
};

// A value in the settings file that cannot be used; the text names the
// file, the section and key, and the value.
class ReferenceSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings file's reference instrument; nothing when no port is named.
// No file gives nothing as well. Throws ReferenceSettingsError.
std::optional<ReferenceSettings> referenceSettingsFrom(const QString& settingsFile);
// The same with the port given apart (a command-line option): every other
// setting from the file, or its default.
ReferenceSettings referenceSettingsFrom(const QString& settingsFile, const std::string& port);
StabilitySettings stabilitySettingsFrom(const QString& settingsFile);

// The same over a file's text already read; fileName only names it in errors.
std::optional<ReferenceSettings> referenceSettingsFrom(const IniText& text,
                                                       const QString& fileName);
StabilitySettings stabilitySettingsFrom(const IniText& text, const QString& fileName);

// An instrument's Port= that names none: empty, or "none".
bool namesNoPort(const std::string& port);

// The Baud= of an instrument's section: a rate the serial ports of either
// system take, DEFAULT_REFERENCE_BAUD when not given.
int lineBaudRate(const IniValues& values, const char* section);

// Resolves \r \n \t and \\ in a command text; other backslashes stay.
std::string unescapedCommand(const std::string& text);

}  // namespace kaldra
