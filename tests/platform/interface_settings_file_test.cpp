/*
 * Checks that InterfaceSettingsFile keeps the chosen port as Name in the ComPort section of an INI
 * file that other code and people also edit. The tests prepare a file with QFile or QSettings,
 * call write() or read(), and compare the result or the bytes on disk. Whatever prepares the file
 * must have closed it first, or the class would see old content.
 */
#include "platform/interface_settings_file.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace kaldra {
namespace {

TEST(InterfaceSettingsFile, NothingWithoutAFileAndEmptyWithoutTheKey) {
    QTemporaryDir dir;
    InterfaceSettingsFile settings(dir.filePath("Kaldra-config.ini"));
    // No file gives nullopt, while a file lacking the key gives an empty string, so callers can
    // tell the two apart.
    EXPECT_EQ(settings.read(), std::nullopt);
    QFile file(settings.path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Other]\nName=x\n");
    file.close();
    EXPECT_EQ(settings.read(), std::string());
}

TEST(InterfaceSettingsFile, WrittenEntryIsReadBackAndOtherSectionsStay) {
    QTemporaryDir dir;
    InterfaceSettingsFile settings(dir.filePath("Kaldra-config.ini"));
    {
        // QSettings may hold changes back until it is destroyed; the inner scope puts them on disk
        // before write() runs.
        QSettings other(settings.path(), QSettings::IniFormat);
        other.setValue("Other/Key", "kept");
    }
    settings.write("ftdi_sio:/dev/ttyUSB0");
    EXPECT_EQ(settings.read(), std::string("ftdi_sio:/dev/ttyUSB0"));
    // A new QSettings reads the file independently of the class, which pins the section and key
    // names as well as the value.
    QSettings check(settings.path(), QSettings::IniFormat);
    EXPECT_EQ(check.value("ComPort/Name").toString(), "ftdi_sio:/dev/ttyUSB0");
    EXPECT_EQ(check.value("Other/Key").toString(), "kept");
}

// A hand-edited settings file: a note without "=", a comment, another
// section. The write succeeds, changes only the port's line and says so.
TEST(InterfaceSettingsFile, WriteKeepsAHandEditedFileAndSucceeds) {
    QTemporaryDir dir;
    InterfaceSettingsFile settings(dir.filePath("Kaldra-config.ini"));
    // The CRLF line ends, comments and blank line are there because rewriting the file through an
    // INI library could lose them.
    const QByteArray handEdited =
        "# the lab's adapter\r\n[ComPort]\r\n; last used\r\nName=COM3\r\n\r\n[Other]\r\nKey=kept\r\n";
    {
        QFile file(settings.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(handEdited);
    }
    EXPECT_NO_THROW(settings.write("ftdi_sio:/dev/ttyUSB0"));
    QFile file(settings.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared byte for byte: only the value after "Name=" may differ.
    EXPECT_EQ(file.readAll(), QByteArray(handEdited).replace("Name=COM3", "Name=ftdi_sio:/dev/ttyUSB0"));
    EXPECT_EQ(settings.read(), std::string("ftdi_sio:/dev/ttyUSB0"));
}

TEST(InterfaceSettingsFile, FirstWriteCreatesTheConfigurationFolder) {
    QTemporaryDir dir;
    // Neither config nor config/kaldra exists yet, so write() has to create both levels.
    InterfaceSettingsFile settings(dir.filePath("config/kaldra/Kaldra-config.ini"));
    settings.write("ftdi_sio:/dev/ttyUSB0");
    EXPECT_EQ(settings.read(), std::string("ftdi_sio:/dev/ttyUSB0"));
}

TEST(InterfaceSettingsFile, UnwritableFileIsReportedWithItsPath) {
    // /dev/null is a device and not a folder, so nothing can be created below it, even by root.
    InterfaceSettingsFile settings("/dev/null/kaldra/Kaldra-config.ini");
    try {
        settings.write("COM3");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to write to /dev/null/kaldra/Kaldra-config.ini");
    }
}

}  // namespace
}  // namespace kaldra
