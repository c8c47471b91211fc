/*
 * Reads one key of the settings file afresh at each call and sorts its value into absent, server
 * address or file path.
 */
#include "platform/records_setting.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace kaldra {

namespace {
constexpr const char* DATABASE_KEY = "Records/Database";

bool isServerAddress(const QString& text) { return text.contains("://"); }
}  // namespace

std::optional<QString> recordsStoreNamedIn(const QString& settingsFile) {
    if (!QFileInfo::exists(settingsFile)) return std::nullopt;
    const QSettings settings(settingsFile, QSettings::IniFormat);
    const QString database = settings.value(DATABASE_KEY).toString().trimmed();
    if (database.isEmpty()) return std::nullopt;
    if (isServerAddress(database)) return database;
    // Named in /etc/kaldra, "../lab.sqlite" becomes /etc/lab.sqlite; a path that is already
    // absolute keeps its folder.
    return QDir::cleanPath(QFileInfo(settingsFile).absoluteDir().absoluteFilePath(database));
}

}  // namespace kaldra
