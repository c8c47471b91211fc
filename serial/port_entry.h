#pragma once
// A port entry names a serial port the way the operator sees it: a bare port
// ("COM3", "/dev/ttyUSB0") or a driver name, a colon and the port
// ("VCP0:COM5", "ftdi_sio:/dev/ttyUSB0"). Opening uses only the port part.

#include <string>

namespace kaldra {

// Windows: the namespace prefix \\.\ and the entry from its first "COM" on
// (the whole entry when it holds no "COM").
std::string windowsDevicePathFor(const std::string& entry);

// POSIX: the entry from its first "/dev/" on. An entry without "/dev/" is a
// path elsewhere, after a driver name and a colon when it has one
// ("kaldra-sim:/tmp/kaldra-interface" opens "/tmp/kaldra-interface").
std::string posixDevicePathFor(const std::string& entry);

// The rule of the platform the program runs on.
std::string devicePathFor(const std::string& entry);

}  // namespace kaldra
