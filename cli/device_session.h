#pragma once
// The serial port and the transmitter behind it for one device command: the
// Interface found (on the named port, or by the search the window's Open Port
// makes) and the transmitter linked. The port is closed again when the
// session ends, whatever ended it.

#include <iosfwd>
#include <optional>
#include <string>

#include "cli/progress_printer.h"
#include "serial/pause_service.h"
#include "serial/posix_serial_device.h"
#include "serial/serial_link.h"
#include "serial/sleep_pause.h"
#include "transmitter/identity_record.h"

namespace kaldra::cli {

inline constexpr const char* INTERFACE_DISCONNECTED_MESSAGE =
    "the Interface was disconnected during the exchange";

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

    SerialLink& link() { return link_; }
    IdentityRecord& identity() { return identity_; }
    ProgressPrinter& progress() { return progress_; }

private:
    bool openNamedPort(const std::string& entry);
    bool searchInterface();

    std::ostream& err_;
    PosixSerialDevice device_;
    SleepPause pauses_;
    SerialLink link_;
    ProgressPrinter progress_;
    IdentityRecord identity_;
};

}  // namespace kaldra::cli
