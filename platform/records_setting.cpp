#include "platform/records_setting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include "platform/interface_settings_file.h"

namespace kaldra {

namespace {
constexpr const char* DATABASE_KEY = "Records/Database";

bool isServerAddress(const QString& text) { return text.contains("://"); }
}  // namespace

QString defaultRecordsFile() {
    // Beside the executable, with the settings file and the login table.
    return QDir(QCoreApplication::applicationDirPath()).filePath(RECORDS_FILE_NAME);
}

QString recordsDatabaseSetting(const QString& folder) {
    const QString settingsPath = QDir(folder).filePath(INTERFACE_SETTINGS_FILE_NAME);
    if (QFile::exists(settingsPath)) {
        const QSettings settings(settingsPath, QSettings::IniFormat);
        const QString database = settings.value(DATABASE_KEY).toString().trimmed();
        if (!database.isEmpty())
            return isServerAddress(database) ? database : QDir(folder).absoluteFilePath(database);
    }
    return defaultRecordsFile();
}

}  // namespace kaldra
