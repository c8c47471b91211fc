#include "login/login_table_file.h"

#include <QFile>

#include "platform/ini_file.h"

namespace kaldra {

namespace {

// A check value is a decimal number of 32 bits, digits only.
std::optional<std::uint32_t> checkValueOf(const std::string& text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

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
        if (!value) continue;
        if (const auto checkValue = checkValueOf(*value))
            table.setCheckValue(static_cast<std::uint16_t>(laboratory), *checkValue);
    }
    return table;
}

std::optional<LoginCheckTable> readLoginTable(const QString& path) {
    return readLoginTable(QFile::encodeName(path).toStdString());
}

void writeCheckValue(const std::string& path, std::uint16_t laboratory, std::uint32_t checkValue) {
    updateIniFile(path, LOGIN_TABLE_SECTION, std::to_string(laboratory), std::to_string(checkValue));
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
