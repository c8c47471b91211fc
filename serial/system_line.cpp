/*
 * Gives a link a serial device that the same object owns.
 */
#include "serial/system_line.h"

#include "serial/platform_serial_device.h"

namespace kaldra {

std::unique_ptr<SerialDevice> systemSerialDevice() {
    return std::make_unique<PlatformSerialDevice>();
}

// device_ is declared first, so it exists when dereferenced here and is destroyed after link_.
SystemLine::SystemLine(PauseService& pauses)
    : device_(systemSerialDevice()), link_(*device_, pauses) {}

}  // namespace kaldra
