#pragma once
// The serial device of the system the program is built for.

#ifdef _WIN32
#include "serial/win32_serial_device.h"
#else
#include "serial/posix_serial_device.h"
#endif

namespace kaldra {

#ifdef _WIN32
using PlatformSerialDevice = Win32SerialDevice;
#else
using PlatformSerialDevice = PosixSerialDevice;
#endif

}  // namespace kaldra
