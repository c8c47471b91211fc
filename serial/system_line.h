#pragma once
// The system's own serial ports: termios on Linux and macOS, the Windows
// communications API on Windows. Whoever needs a real port takes it from
// here, so the choice of device is made in one place.

#include <memory>

#include "serial/pause_service.h"
#include "serial/serial_device.h"
#include "serial/serial_link.h"

namespace kaldra {

// A serial device of the system, closed.
std::unique_ptr<SerialDevice> systemSerialDevice();

// A link over a system serial device of its own, with the pauses its
// exchanges take (which `pauses` must outlive this object).
class SystemLine {
public:
    explicit SystemLine(PauseService& pauses);
    SystemLine(const SystemLine&) = delete;
    SystemLine& operator=(const SystemLine&) = delete;

    SerialLink& link() { return link_; }
    SerialDevice& device() { return *device_; }

private:
    std::unique_ptr<SerialDevice> device_;
    SerialLink link_;
};

}  // namespace kaldra
