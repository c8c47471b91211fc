#pragma once
// The transmitter session of one device command, as kaldra-cli shows it: the
// Interface found (on the named port, or by the search the window's Open
// Port makes) and the transmitter linked, with what went wrong said on
// standard error. The port is closed again when the command ends, whatever
// ended it.

#include <iosfwd>
#include <optional>
#include <string>

#include "cli/progress_printer.h"
#include "serial/sleep_pause.h"
#include "workflow/transmitter_session.h"

namespace kaldra::cli {

class DeviceSession {
public:
    explicit DeviceSession(std::ostream& err, WaitTiming timing = WaitTiming::ReplyDriven);
    // `showProgress`: whether the progress percentage is drawn on `err`
    // (by default, when standard error is a terminal).
    DeviceSession(std::ostream& err, WaitTiming timing, bool showProgress);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;

    // Opens the port and checks that the Interface answers on it. Without an
    // entry the remembered port and then every listed port are tried, and a
    // port found in the list is remembered. Says why on failure.
    bool openInterface(const std::optional<std::string>& portEntry);

    // Wakes the transmitter and reads its identity; a known device type is
    // the only success. Says why on failure.
    bool linkTransmitter();

    void closePort();
    // Says that the Interface went away in the middle of an exchange.
    void reportInterfaceLost();

    TransmitterSession& transmitter() { return transmitter_; }
    const IdentityRecord& identity() const { return transmitter_.identity(); }
    ProgressPrinter& progress() { return progress_; }

private:
    bool openNamedPort(const std::string& entry);
    bool searchInterface();

    std::ostream& err_;
    SleepPause pauses_;
    TransmitterSession transmitter_;
    ProgressPrinter progress_;
};

}  // namespace kaldra::cli
