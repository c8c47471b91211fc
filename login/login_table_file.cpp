/*
 * Reads the login table into a LoginCheckTable and writes single entries back, both through the
 * INI file functions. Reading asks for each laboratory number by its key, so keys outside the
 * range are never looked at. Strong and legacy entries are both written by writeLoginEntry, which
 * passes on the mode for a new file.
 */
#include "login/login_table_file.h"

#include <QFile>

#include "platform/ini_file.h"
#include "platform/single_byte_text.h"

namespace kaldra {

std::optional<LoginCheckTable> readLoginTable(const std::string& path) {
    std::optional<IniText> text;
    try {
        text = readIniFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!text) return std::nullopt;
    LoginCheckTable table;
    for (int laboratory = 0; laboratory < LABORATORY_COUNT; ++laboratory) {
        const auto value = text->value(LOGIN_TABLE_SECTION, std::to_string(laboratory));
        if (value) table.setEntry(static_cast<std::uint16_t>(laboratory), LoginEntry::fromText(*value));
    }
    return table;
}

std::optional<LoginCheckTable> readLoginTable(const QString& path) {
    // encodeName turns the Qt path into file name bytes, the form the other overload expects.
    return readLoginTable(QFile::encodeName(path).toStdString());
}

void writeLoginEntry(const std::string& path, std::uint16_t laboratory, const LoginEntry& entry) {
    updateIniFile(path, LOGIN_TABLE_SECTION, std::to_string(laboratory), entry.text(),
                  NEW_LOGIN_TABLE_MODE);
}

void writeCheckValue(const std::string& path, std::uint16_t laboratory, std::uint32_t checkValue) {
    writeLoginEntry(path, laboratory, LoginEntry::legacy(checkValue));
}

std::optional<std::string> passwordBytes(const QString& password) {
    return singleByteBytes(password);
}

}  // namespace kaldra
