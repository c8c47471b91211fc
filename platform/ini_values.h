#pragma once
// The values of an INI file an administrator writes by hand (the settings
// file, a procedure file), read so that every complaint names the file, the
// section and key, and the value as written. A value that cannot be used is
// refused, never quietly replaced by its default.

#include <QFile>
#include <QString>
#include <optional>
#include <string>

#include "calibration/errors.h"
#include "platform/ini_file.h"
#include "platform/ini_text.h"

namespace kaldra {

class IniValues {
public:
    // fileKind names the file in complaints: "Settings file", "Procedure file".
    IniValues(const IniText& text, QString fileKind, QString fileName);
    virtual ~IniValues() = default;

    // The value as the file gives it (blanks inside quotes kept, as a
    // command may need them); nothing without the key.
    std::optional<std::string> raw(const char* section, const char* key) const;
    // The value without blanks around it; empty without the key.
    std::string trimmed(const char* section, const char* key) const;
    // A number above zero written with a decimal point; nothing when the
    // key is missing or empty.
    std::optional<double> positiveNumber(const char* section, const char* key) const;
    double positiveNumber(const char* section, const char* key, double defaultValue) const;

    // "<kind> <file>: [<section>] <key>=<value> <why>"
    [[noreturn]] void refuse(const char* section, const char* key, const std::string& value,
                             const std::string& why) const;

protected:
    // Throws the exception the reader's callers expect.
    [[noreturn]] virtual void raise(const std::string& message) const = 0;

private:
    const IniText& text_;
    QString fileKind_;
    QString fileName_;
};

// The values of one file, refused with Error (a std::runtime_error taking
// the message).
template <typename Error>
class IniValueReader final : public IniValues {
public:
    using IniValues::IniValues;

protected:
    [[noreturn]] void raise(const std::string& message) const override { throw Error(message); }
};

// "<kind> <file> cannot be read: <reason>"
std::string unreadableIniFileText(const QString& fileKind, const QString& path,
                                  const std::string& reason);

// The file's text; nothing when there is no such file. A file that is there
// but cannot be read (a folder, no read access) is refused as Error, naming it.
template <typename Error>
std::optional<IniText> readIniFileOr(const QString& path, const QString& fileKind) {
    try {
        return readIniFile(QFile::encodeName(path).toStdString());
    } catch (const FileError& error) {
        throw Error(unreadableIniFileText(fileKind, path, error.what()));
    }
}

}  // namespace kaldra
