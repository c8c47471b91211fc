#pragma once
// The humidity generator on its own serial port: it is told each dew point
// of a calibration run and, when it can be asked, says which dew point it
// holds. Each exchange sends one command and waits for its answer in short
// pauses of the injected clock (the window keeps painting meanwhile; tests
// run in virtual time), never longer than the settings' reply time-out.

#include <QRegularExpression>
#include <functional>
#include <optional>
#include <string>

#include "reference/generator_settings.h"
#include "reference/reference_line.h"
#include "serial/pause_service.h"
#include "serial/serial_device.h"

namespace kaldra {

// How often the port is looked at while a reply is awaited.
inline constexpr int GENERATOR_POLL_MS = 10;

inline constexpr const char* GENERATOR_NO_REPLY_TEXT = "No reply from the generator";
inline constexpr const char* GENERATOR_PORT_GONE_TEXT = "The generator's port is gone";
inline constexpr const char* GENERATOR_NOT_OPEN_TEXT = "The generator's port is not open";
inline constexpr const char* GENERATOR_NOT_SENT_TEXT =
    "The command could not be sent to the generator";
inline constexpr const char* GENERATOR_CANNOT_BE_ASKED_TEXT =
    "The generator cannot be asked for its dew point";
// Followed by the generator's line.
inline constexpr const char* GENERATOR_REFUSED_SET_TEXT = "The generator refused the set point: ";
inline constexpr const char* GENERATOR_REFUSED_QUERY_TEXT = "The generator refused the query: ";
// Followed by what is wrong with the line.
inline constexpr const char* GENERATOR_UNREADABLE_TEXT = "Unreadable reply from the generator: ";

// ok, or a fault text. A read-back that is ok carries the generator's dew
// point in degrees C; a set does not.
struct GeneratorReply {
    bool ok = false;
    std::optional<double> dewPointC;
    std::string fault;
};

// A line that starts with one of these words (in any case) refuses the
// command it answers. Lines of any other kind are passed over while a reply
// is awaited: the echo of the command, a status line sent unasked.
bool isGeneratorRefusal(const std::string& line);

class Generator {
public:
    // The settings must be ones generatorSettingsFrom accepts.
    Generator(SerialDevice& device, PauseService& clock, GeneratorSettings settings);
    ~Generator();
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;

    // Opens the settings' port and sets its line; false, with the port
    // closed, when either fails, and always for a generator set by hand.
    bool open();
    void close();
    bool isOpen() const { return device_.isOpen(); }
    // The port went away; every exchange fails until it is opened again.
    bool lost() const { return lost_; }

    // Sends the set command for the dew point and, when a reply is
    // configured, waits for it.
    GeneratorReply setDewPoint(double dewPointC);
    // Asks the generator for the dew point it holds.
    GeneratorReply readBack();
    bool canReadBack() const { return !settings_.queryCommand.empty(); }

    const GeneratorSettings& settings() const { return settings_; }

private:
    // What one line of the reply means: a reply, or nothing to pass it over.
    using LineMeaning = std::function<std::optional<GeneratorReply>(const std::string& line)>;

    std::optional<GeneratorReply> cannotExchange() const;
    std::optional<GeneratorReply> send(const std::string& command);
    GeneratorReply awaitReply(const LineMeaning& meaning);
    GeneratorReply portGone();

    SerialDevice& device_;
    PauseService& clock_;
    GeneratorSettings settings_;
    QRegularExpression queryPattern_;
    ReferenceLineSplitter splitter_;
    bool lost_ = false;
};

}  // namespace kaldra
