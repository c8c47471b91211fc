/*
 * Checks which records store recordsStoreNamedIn() finds in a settings file. Each case writes a
 * real INI file into a temporary folder and compares the answer: nothing for a missing or empty
 * key, a relative file joined to the settings file's folder, and an absolute path or server
 * address as written.
 */
#include "platform/records_setting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include "platform/installation_files.h"

namespace kaldra {
namespace {

struct SettingCase {
    const char* name;
    const char* database;  // nullptr: no key
    // The temporary folder's name is known only at run time, so the table carries a placeholder
    // for it.
    const char* expected;  // "%F/": the settings folder; nullptr: none named
};

class RecordsSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(RecordsSetting, NamesTheStore) {
    const SettingCase& c = GetParam();
    QTemporaryDir folder;
    {
        // The block ends before the lookup so that the destructor writes the file out.
        QSettings settings(QDir(folder.path()).filePath(INTERFACE_SETTINGS_FILE_NAME),
                           QSettings::IniFormat);
        // Written in every case, so that the file exists even for NoKey and the missing key alone
        // explains the result.
        settings.setValue("ComPort/Name", "/dev/ttyUSB0");
        if (c.database) settings.setValue("Records/Database", c.database);
    }
    const QString settingsFile = QDir(folder.path()).filePath(INTERFACE_SETTINGS_FILE_NAME);
    if (!c.expected) {
        EXPECT_EQ(recordsStoreNamedIn(settingsFile), std::nullopt);
        return;
    }
    QString expected = c.expected;
    // "%F/lab/records.sqlite" becomes the folder's path followed by "/lab/records.sqlite".
    // Expectations without the placeholder pass through unchanged.
    expected.replace("%F/", folder.path() + '/');
    EXPECT_EQ(recordsStoreNamedIn(settingsFile), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Platform, RecordsSetting,
    ::testing::Values(
        SettingCase{"NoKey", nullptr, nullptr},
        SettingCase{"Empty", "", nullptr},
        SettingCase{"RelativeFile", "lab/records.sqlite", "%F/lab/records.sqlite"},
        SettingCase{"AbsoluteFile", "/srv/kaldra/records.sqlite", "/srv/kaldra/records.sqlite"},
        SettingCase{"Server", "postgresql://lab@db.example:5432/kaldra",
                    "postgresql://lab@db.example:5432/kaldra"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordsSetting, WithoutASettingsFileNoneNamed) {
    QTemporaryDir folder;
    EXPECT_EQ(recordsStoreNamedIn(folder.filePath(INTERFACE_SETTINGS_FILE_NAME)), std::nullopt);
}

}  // namespace
}  // namespace kaldra
