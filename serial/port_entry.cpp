#include "serial/port_entry.h"

namespace kaldra {

namespace {

std::string fromFirst(const std::string& entry, const std::string& marker) {
    const auto at = entry.find(marker);
    return at == std::string::npos ? entry : entry.substr(at);
}

// Lets CreateFileA reach COM10 and above, which have no DOS device name.
constexpr const char* WINDOWS_DEVICE_NAMESPACE = "\\\\.\\";

}  // namespace

std::string windowsDevicePathFor(const std::string& entry) {
    return WINDOWS_DEVICE_NAMESPACE + fromFirst(entry, "COM");
}

std::string posixDevicePathFor(const std::string& entry) {
    if (entry.find("/dev/") != std::string::npos) return fromFirst(entry, "/dev/");
    // A link outside /dev, such as kaldra-sim's --link, after a driver name:
    // "kaldra-sim:/tmp/kaldra-interface".
    const auto colon = entry.find(":/");
    if (colon != std::string::npos && entry.find('/') == colon + 1) return entry.substr(colon + 1);
    return entry;
}

std::string devicePathFor(const std::string& entry) {
#ifdef _WIN32
    return windowsDevicePathFor(entry);
#else
    return posixDevicePathFor(entry);
#endif
}

}  // namespace kaldra
