#include "platform/interface_settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <stdexcept>

namespace kaldra {

namespace {
constexpr const char* PORT_NAME_KEY = "ComPort/Name";
}

InterfaceSettingsFile::InterfaceSettingsFile(const QString& path) : path_(path) {}

std::optional<std::string> InterfaceSettingsFile::read() {
    if (!QFile::exists(path_)) return std::nullopt;
    QSettings settings(path_, QSettings::IniFormat);
    return settings.value(PORT_NAME_KEY).toString().toStdString();
}

void InterfaceSettingsFile::write(const std::string& entry) {
    // An installed copy's first write finds no configuration folder yet.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    QSettings settings(path_, QSettings::IniFormat);
    settings.setValue(PORT_NAME_KEY, QString::fromStdString(entry));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("Unable to write to " + path_.toStdString());
}

}  // namespace kaldra
