#include "platform/interface_settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <stdexcept>

#include "platform/ini_file.h"

namespace kaldra {

namespace {
constexpr const char* PORT_SECTION = "ComPort";
constexpr const char* PORT_NAME_KEY = "Name";
constexpr const char* TIMING_KEY = "Exchanges/Timing";
constexpr const char* FIXED_TIMING = "fixed";
}  // namespace

InterfaceSettingsFile::InterfaceSettingsFile(const QString& path) : path_(path) {}

std::optional<std::string> InterfaceSettingsFile::read() {
    if (!QFile::exists(path_)) return std::nullopt;
    QSettings settings(path_, QSettings::IniFormat);
    // The entry names a device node: a path, in the file-name encoding.
    return QFile::encodeName(
               settings.value(QStringLiteral("%1/%2").arg(PORT_SECTION, PORT_NAME_KEY)).toString())
        .toStdString();
}

// Through the INI file's own writer rather than QSettings: it keeps the
// lines an administrator put there, locks the file while it changes it, and
// fails only when the write itself fails.
void InterfaceSettingsFile::write(const std::string& entry) {
    // An installed copy's first write finds no configuration folder yet.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    try {
        updateIniFile(QFile::encodeName(path_).toStdString(), PORT_SECTION, PORT_NAME_KEY, entry);
    } catch (const std::exception&) {
        throw std::runtime_error("Unable to write to " + path_.toStdString());
    }
}

WaitTiming InterfaceSettingsFile::exchangeTiming() const {
    if (!QFile::exists(path_)) return WaitTiming::ReplyDriven;
    QSettings settings(path_, QSettings::IniFormat);
    const QString timing = settings.value(TIMING_KEY).toString().trimmed();
    return timing.compare(FIXED_TIMING, Qt::CaseInsensitive) == 0 ? WaitTiming::Fixed
                                                                   : WaitTiming::ReplyDriven;
}

}  // namespace kaldra
