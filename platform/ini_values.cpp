/*
 * Fetches values from an IniText and turns unusable ones into a complaint. positiveNumber builds
 * on trimmed, which builds on raw, and each failed test goes to refuse(). That composes the
 * message and hands it to raise(), where the derived reader picks the exception type.
 */
#include "platform/ini_values.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace kaldra {

// Only a reference to the text is kept, so the IniText must outlive this object.
IniValues::IniValues(const IniText& text, QString fileKind, QString fileName)
    : text_(text), fileKind_(std::move(fileKind)), fileName_(std::move(fileName)) {}

std::optional<std::string> IniValues::raw(const char* section, const char* key) const {
    return text_.value(section, key);
}

std::string IniValues::trimmed(const char* section, const char* key) const {
    return QString::fromUtf8(raw(section, key).value_or("")).trimmed().toStdString();
}

std::optional<double> IniValues::positiveNumber(const char* section, const char* key) const {
    const std::string value = trimmed(section, key);
    if (value.empty()) return std::nullopt;
    bool ok = false;
    const double number = QString::fromStdString(value).toDouble(&ok);
    if (!ok || !std::isfinite(number)) refuse(section, key, value, "is not a number");
    if (number <= 0) refuse(section, key, value, "is not above zero");
    return number;
}

double IniValues::positiveNumber(const char* section, const char* key, double defaultValue) const {
    // The default stands in only for a missing or empty key; an unusable value has already thrown.
    return positiveNumber(section, key).value_or(defaultValue);
}

void IniValues::refuse(const char* section, const char* key, const std::string& value,
                       const std::string& why) const {
    // One arg() call fills all the places at once, so a "%1" inside the value is not replaced in
    // turn.
    const std::string message = QStringLiteral("%1 %2: [%3] %4=%5 %6")
                                    .arg(fileKind_, fileName_, section, key,
                                         QString::fromStdString(value), QString::fromStdString(why))
                                    .toStdString();
    raise(message);
    // Only a reader whose raise() returned comes here; the complaint stands.
    throw std::runtime_error(message);
}

std::string unreadableIniFileText(const QString& fileKind, const QString& path,
                                  const std::string& reason) {
    return QStringLiteral("%1 %2 cannot be read: %3")
        .arg(fileKind, path, QString::fromStdString(reason))
        .toStdString();
}

}  // namespace kaldra
