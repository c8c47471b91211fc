#include "login/login_table_file.h"

#include <QFileInfo>
#include <QSettings>

namespace kaldra {

namespace {
const QString SECTION = QStringLiteral("CheckValues");
}

std::optional<LoginCheckTable> readLoginTable(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) return std::nullopt;
    QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) return std::nullopt;
    LoginCheckTable table;
    settings.beginGroup(SECTION);
    for (int laboratory = 0; laboratory < LABORATORY_COUNT; ++laboratory) {
        bool ok = false;
        const uint value = settings.value(QString::number(laboratory)).toString().toUInt(&ok);
        if (ok) table.setCheckValue(static_cast<std::uint16_t>(laboratory), value);
    }
    return table;
}

bool writeCheckValue(const QString& path, std::uint16_t laboratory, std::uint32_t checkValue) {
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(SECTION);
    settings.setValue(QString::number(laboratory), QString::number(checkValue));
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError;
}

std::optional<std::string> passwordBytes(const QString& password) {
    std::string bytes;
    for (QChar character : password) {
        if (character.unicode() > 0xFF) return std::nullopt;
        bytes.push_back(static_cast<char>(character.unicode()));
    }
    return bytes;
}

}  // namespace kaldra
