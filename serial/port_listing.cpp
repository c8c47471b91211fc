/*
 * Builds port entries for the operator, each a port alone or a name, a colon and the port. On
 * Windows, listComPorts reads the registry map into name and data pairs, and entriesFromRegistry
 * turns those into entries without touching the system. Elsewhere it walks a tty folder and
 * follows each tty's links to decide whether it is a USB device and which driver serves it. A
 * source that cannot be opened gives false and leaves the caller's list as it was, while a single
 * tty or value that does not qualify is just skipped. The numbered fallback lists consult nothing
 * on the system.
 */
#include "serial/port_listing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kaldra {

namespace fs = std::filesystem;

namespace {

// Length of the device-directory part of a SERIALCOMM value name, "\Device\".
constexpr std::size_t DEVICE_DIRECTORY_LENGTH = 8;
constexpr int FALLBACK_PORT_COUNT = 255;

bool startsWith(const std::string& text, const std::string& prefix) {
    // A text shorter than the prefix compares unequal, so no length check is needed first.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// True when the device, or a device above it, belongs to the usb subsystem.
bool hasUsbAncestor(const fs::path& device) {
    std::error_code error;
    // A resolved path such as /sys/devices/.../usb1/1-2/... settles it without reading any links.
    if (device.generic_string().find("/usb") != std::string::npos) return true;
    // Climbs one folder at a time and ends at the root, which has no relative path. A folder
    // without a readable subsystem link is passed over, not taken as an answer.
    for (fs::path at = device; at.has_relative_path(); at = at.parent_path()) {
        const fs::path subsystem = fs::read_symlink(at / "subsystem", error);
        if (!error && subsystem.filename() == "usb") return true;
    }
    return false;
}

std::string driverName(const fs::path& ttyEntry) {
    std::error_code error;
    // The link's target ends in the driver's name, so its last component is enough. An unreadable
    // link gives an empty name, and the entry is then the bare device path.
    const fs::path driver = fs::read_symlink(ttyEntry / "device" / "driver", error);
    return error ? std::string() : driver.filename().string();
}

std::string usbSerialEntry(const fs::path& ttyEntry) {
    std::error_code error;
    // Resolving the links first matters: hasUsbAncestor climbs parent folders, which lead to the
    // parent devices only on the real path. A tty with no device behind it fails here and yields
    // an empty entry.
    const fs::path device = fs::canonical(ttyEntry / "device", error);
    if (error || !hasUsbAncestor(device)) return {};
    const std::string devicePath = "/dev/" + ttyEntry.filename().string();
    const std::string driver = driverName(ttyEntry);
    return driver.empty() ? devicePath : driver + ":" + devicePath;
}

std::vector<std::string> numberedPorts(const std::string& prefix, int first) {
    std::vector<std::string> ports;
    for (int number = first; number < first + FALLBACK_PORT_COUNT; ++number)
        ports.push_back(prefix + std::to_string(number));
    return ports;
}

#ifdef _WIN32
constexpr const char* SERIALCOMM_KEY = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
#endif

}  // namespace

#ifdef _WIN32
bool readRegistryStrings(void* rootKey, const std::string& subkey,
                         std::vector<RegistryValue>& values) {
    HKEY key;
    if (RegOpenKeyExA(static_cast<HKEY>(rootKey), subkey.c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    for (DWORD index = 0;; ++index) {
        char name[256];
        BYTE data[256];
        // The call overwrites both lengths with the sizes it found, so they are set afresh for
        // each value.
        DWORD nameLength = sizeof name;
        // One byte kept for the terminating zero a value may lack.
        DWORD dataLength = sizeof data - 1;
        DWORD type = 0;
        const LONG result =
            RegEnumValueA(key, index, name, &nameLength, nullptr, &type, data, &dataLength);
        if (result == ERROR_NO_MORE_ITEMS) break;
        // A value that does not fit the buffers ends up here too; the index still advances, so the
        // values after it are read.
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        data[dataLength] = 0;
        values.push_back({std::string(name, nameLength), reinterpret_cast<const char*>(data)});
    }
    RegCloseKey(key);
    return true;
}
#endif

std::vector<std::string> entriesFromRegistry(const std::vector<RegistryValue>& values) {
    std::vector<std::string> entries;
    for (const RegistryValue& value : values) {
        if (!startsWith(value.name, "\\")) {
            entries.push_back(value.data);
            continue;
        }
        // "\Device\VCP0" with data "COM5" leaves "VCP0" and becomes "VCP0:COM5"; "\Device\Serial0"
        // leaves "Serial0" and is dropped.
        const std::string device = value.name.size() > DEVICE_DIRECTORY_LENGTH
                                       ? value.name.substr(DEVICE_DIRECTORY_LENGTH)
                                       : std::string();
        if (startsWith(device, "VCP")) entries.push_back(device + ":" + value.data);
    }
    return entries;
}

bool listUsbSerialPorts(const std::string& sysClassTty, std::vector<std::string>& list) {
    std::error_code error;
    fs::directory_iterator ttys(sysClassTty, error);
    if (error) return false;
    std::vector<fs::path> names;
    for (const fs::directory_entry& tty : ttys) names.push_back(tty.path());
    // Directory order is unspecified, so sorting keeps the list stable between calls. The order is
    // by text: ttyUSB10 comes before ttyUSB2.
    std::sort(names.begin(), names.end());
    list.clear();
    for (const fs::path& tty : names) {
        std::string entry = usbSerialEntry(tty);
        if (!entry.empty()) list.push_back(std::move(entry));
    }
    return true;
}

bool listComPorts(std::vector<std::string>& list) {
#ifdef _WIN32
    std::vector<RegistryValue> values;
    if (!readRegistryStrings(HKEY_LOCAL_MACHINE, SERIALCOMM_KEY, values)) return false;
    list = entriesFromRegistry(values);
    return true;
#else
    return listUsbSerialPorts("/sys/class/tty", list);
#endif
}

std::vector<std::string> windowsFallbackPorts() {
    return numberedPorts("COM", 1);
}

std::vector<std::string> posixFallbackPorts() {
    return numberedPorts("/dev/ttyUSB", 0);
}

std::vector<std::string> fallbackPorts() {
#ifdef _WIN32
    return windowsFallbackPorts();
#else
    return posixFallbackPorts();
#endif
}

}  // namespace kaldra
