#include "platform/interface_settings_file.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <stdexcept>

namespace kaldra {

namespace {
constexpr const char* PORT_NAME_KEY = "ComPort/Name";
constexpr const char* TIMING_KEY = "Exchanges/Timing";
constexpr const char* FIXED_TIMING = "fixed";
}  // namespace

InterfaceSettingsFile::InterfaceSettingsFile(const QString& folder)
    : path_(QDir(folder).filePath(INTERFACE_SETTINGS_FILE_NAME)) {}

std::optional<std::string> InterfaceSettingsFile::read() {
    if (!QFile::exists(path_)) return std::nullopt;
    QSettings settings(path_, QSettings::IniFormat);
    return settings.value(PORT_NAME_KEY).toString().toStdString();
}

void InterfaceSettingsFile::write(const std::string& entry) {
    QSettings settings(path_, QSettings::IniFormat);
    settings.setValue(PORT_NAME_KEY, QString::fromStdString(entry));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("Unable to write to " + path_.toStdString());
}

WaitTiming InterfaceSettingsFile::exchangeTiming() const {
    if (!QFile::exists(path_)) return WaitTiming::ReplyDriven;
    QSettings settings(path_, QSettings::IniFormat);
    const QString timing = settings.value(TIMING_KEY).toString().trimmed();
    return timing.compare(FIXED_TIMING, Qt::CaseInsensitive) == 0 ? WaitTiming::Fixed
                                                                   : WaitTiming::ReplyDriven;
}

}  // namespace kaldra
