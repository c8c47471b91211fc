#pragma once
// A port entry names a serial port the way the operator sees it: a bare port
// ("COM3", "/dev/ttyUSB0") or a driver name, a colon and the port
// ("VCP0:COM5", "ftdi_sio:/dev/ttyUSB0"). Opening uses only the port part.

#include <string>

namespace kaldra {

// Windows: the namespace prefix \\.\ and the entry from its first "COM" on
// (the whole entry when it holds no "COM").
std::string windowsDevicePathFor(const std::string& entry);

// POSIX: the entry from its first "/dev/" on (the whole entry when it holds
// no "/dev/").
std::string posixDevicePathFor(const std::string& entry);

// The rule of the platform the program runs on.
std::string devicePathFor(const std::string& entry);

}  // namespace kaldra
