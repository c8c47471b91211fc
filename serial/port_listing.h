#pragma once
// The serial ports the system knows of, as port entries for the Interface
// search. Windows lists them from the registry's SERIALCOMM map; Linux from
// /sys/class/tty, USB serial adapters only.

#include <string>
#include <vector>

namespace kaldra {

// One value of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: a device name and its port.
struct RegistryValue {
    std::string name;  // e.g. "\Device\VCP0"
    std::string data;  // e.g. "COM5"

    bool operator==(const RegistryValue&) const = default;
};

// Entries from the registry values, in their order: device names
// ("\Device\...") count only for "VCP" adapters, as "VCP0:COM5"; any other
// value name stands for its port alone.
std::vector<std::string> entriesFromRegistry(const std::vector<RegistryValue>& values);

// The ttys below sysClassTty (normally /sys/class/tty) that sit on a USB
// device, as "driver:/dev/ttyX", sorted by tty name. False, with the list
// untouched, when the folder does not exist.
bool listUsbSerialPorts(const std::string& sysClassTty, std::vector<std::string>& list);

#ifdef _WIN32
// The string values of a registry key, in the registry's order; values of
// other types, or too long to be a port, are left out. rootKey is an HKEY
// (HKEY_LOCAL_MACHINE for the SERIALCOMM map). False when the key cannot be
// opened.
bool readRegistryStrings(void* rootKey, const std::string& subkey,
                         std::vector<RegistryValue>& values);
#endif

// The platform's lister. False, with the list untouched, when the system
// cannot say which ports exist; the search then tries the fallback list.
bool listComPorts(std::vector<std::string>& list);

// "COM1" ... "COM255"
std::vector<std::string> windowsFallbackPorts();
// "/dev/ttyUSB0" ... "/dev/ttyUSB254"
std::vector<std::string> posixFallbackPorts();
// The one for the platform the program runs on.
std::vector<std::string> fallbackPorts();

}  // namespace kaldra
