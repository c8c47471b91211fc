#pragma once
// How the humidity generator of an unattended calibration run is reached,
// from the settings file Kaldra-config.ini:
//
//   [Generator]
//   Kind=         command (Kaldra sets it over its port) or manual (the
//                 operator sets each dew point by hand); default command
//   Port=         the generator's port; empty or none with no Kind=: no generator
//   Baud=         9600 (8 data bits, no parity, one stop bit)
//   SetCommand=   what sets a dew point, default DPSET {value:.2f}\r: the
//                 placeholder {value} (shortest form) or {value:.Nf} (N
//                 decimals, 0 to 4) exactly once; \r \n \t \\ allowed
//   SetReply=     the line that acknowledges a set, default OK; empty: the
//                 generator answers nothing. A line starting with ERR or NAK
//                 is a refusal; other lines are passed over.
//   QueryCommand= what asks the generator for its own dew point, default
//                 DP?\r; empty: it cannot be asked
//   QueryPattern= as the reference instrument's Pattern=, one capture group
//   ReplyTimeout= seconds a reply may take, default 2

#include <QString>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/ini_text.h"

namespace kaldra {

enum class GeneratorKind { Command, Manual };

inline constexpr int DEFAULT_GENERATOR_BAUD = 9600;
inline constexpr const char* DEFAULT_GENERATOR_SET_COMMAND = "DPSET {value:.2f}\r";
inline constexpr const char* DEFAULT_GENERATOR_QUERY_COMMAND = "DP?\r";
// A line like "DP= -20.00", with a decimal point or comma.
inline constexpr const char* DEFAULT_GENERATOR_QUERY_PATTERN = R"(DP\s*=\s*([-+]?\d+(?:[.,]\d+)?))";
inline constexpr const char* DEFAULT_GENERATOR_SET_REPLY = "OK";
// {value:.Nf} writes at most this many decimals: a generator sets its dew
// point to a hundredth of a degree at best.
inline constexpr int MOST_GENERATOR_DECIMALS = 4;

struct GeneratorSettings {
    GeneratorKind kind = GeneratorKind::Command;
    std::string port;  // empty for Manual
    int baud = DEFAULT_GENERATOR_BAUD;
    std::string setCommand = DEFAULT_GENERATOR_SET_COMMAND;
    std::string setReply = DEFAULT_GENERATOR_SET_REPLY;          // empty: no reply expected
    std::string queryCommand = DEFAULT_GENERATOR_QUERY_COMMAND;  // empty: cannot be asked
    std::string queryPattern = DEFAULT_GENERATOR_QUERY_PATTERN;
    double replyTimeoutSeconds = 2.0;
};

// A [Generator] value that cannot be used; the text names the file, the
// section and key, and the value.
class GeneratorSettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The settings file's generator; nothing when [Generator] has neither a
// Kind= nor a Port=, or there is no file. Throws GeneratorSettingsError.
std::optional<GeneratorSettings> generatorSettingsFrom(const QString& settingsFile);
// The same over a file's text already read; fileName only names it in errors.
std::optional<GeneratorSettings> generatorSettingsFrom(const IniText& text,
                                                       const QString& fileName);

// Why a text cannot serve as the set command: no placeholder, more than
// one, or one that is neither {value} nor {value:.Nf}. Nothing when it can.
std::optional<std::string> generatorSetCommandProblem(const std::string& setCommand);

// The command with its placeholder filled with the dew point in degrees C,
// with a decimal point whatever the locale: "DPSET -20.00\r" for -20 and the
// default. Zero is never written with a minus sign. A command without a
// placeholder is returned as it is.
std::string generatorSetCommandFor(const std::string& setCommand, double dewPointC);

}  // namespace kaldra
