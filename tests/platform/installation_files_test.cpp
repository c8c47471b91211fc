#include "platform/installation_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kaldra {
namespace {

// A system laid out in a temporary folder: usr/bin for installed programs
// (bin a link to it, as on merged-/usr systems), opt/kaldra for a copy of
// its own, home/.config/kaldra, etc/kaldra and var/lib/kaldra.
class FileTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        for (const char* folder : {"usr/bin", "opt/kaldra", "home/.config/kaldra", "etc/kaldra",
                                   "var/lib/kaldra"})
            ASSERT_TRUE(QDir(root_.path()).mkpath(folder));
        ASSERT_TRUE(QFile::link(path("usr/bin"), path("bin")));
    }

    QString path(const QString& relative) const { return QDir(root_.path()).filePath(relative); }

    void touch(const QString& relative, const QByteArray& text = {}) const {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    FileRoots roots(const QString& programFolder, bool writable) const {
        return {
            .programFolder = path(programFolder),
            .programFolderWritable = writable,
            .userConfigFolder = path("home/.config/kaldra"),
            .systemConfigFolder = path("etc/kaldra"),
            .stateFolder = path("var/lib/kaldra"),
            .systemProgramFolders = {path("bin")},
        };
    }

private:
    QTemporaryDir root_;
};

struct ModeCase {
    const char* name;
    const char* programFolder;
    bool writable;
    const char* fileBeside;  // nullptr: none
    FileMode expected;
};

const ModeCase MODE_CASES[] = {
    {"WritableFolderOfItsOwn", "opt/kaldra", true, nullptr, FileMode::Portable},
    {"ReadOnlyCopyWithItsLoginTable", "opt/kaldra", false, "Kaldra-logins.ini",
     FileMode::Portable},
    {"ReadOnlyCopyWithItsSettings", "opt/kaldra", false, "Kaldra-config.ini", FileMode::Portable},
    {"ReadOnlyCopyWithItsRecords", "opt/kaldra", false, "Kaldra-records.sqlite",
     FileMode::Portable},
    {"ReadOnlyCopyWithoutFiles", "opt/kaldra", false, nullptr, FileMode::Installed},
    // Root may write /usr/bin; its files belong in /etc and /var/lib all the same.
    {"SystemProgramFolderEvenWhenWritable", "usr/bin", true, nullptr, FileMode::Installed},
    {"SystemProgramFolderWithFilesBesideIt", "usr/bin", true, "Kaldra-logins.ini",
     FileMode::Portable},
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class FileModeRule : public FileTree, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FileModeRule, DecidesPortableOrInstalled) {
    const ModeCase& c = GetParam();
    if (c.fileBeside) touch(QString(c.programFolder) + "/" + c.fileBeside);
    EXPECT_EQ(installationFiles(roots(c.programFolder, c.writable)).mode, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileModeRule, ::testing::ValuesIn(MODE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTree, PortableKeepsEveryFileBesideTheProgram) {
    const InstallationFiles files = installationFiles(roots("opt/kaldra", true));
    EXPECT_EQ(files.settingsFile, path("opt/kaldra/Kaldra-config.ini"));
    EXPECT_EQ(files.loginTable, path("opt/kaldra/Kaldra-logins.ini"));
    EXPECT_EQ(files.recordsStore, path("opt/kaldra/Kaldra-records.sqlite"));
    EXPECT_FALSE(files.recordsStoreFromSettings);
}

TEST_F(FileTree, InstalledSpreadsTheFilesOverUserSystemAndState) {
    const InstallationFiles files = installationFiles(roots("usr/bin", false));
    EXPECT_EQ(files.settingsFile, path("home/.config/kaldra/Kaldra-config.ini"));
    EXPECT_EQ(files.loginTable, path("etc/kaldra/Kaldra-logins.ini"));
    EXPECT_EQ(files.recordsStore, path("var/lib/kaldra/Kaldra-records.sqlite"));
}

struct RecordsCase {
    const char* name;
    const char* database;   // the value of [Records] Database=
    const char* expected;   // relative to the tree, or as it stands when it has a scheme
    bool fromSettings;
};

const RecordsCase RECORDS_CASES[] = {
    {"EmptyKeepsTheDefault", "", "var/lib/kaldra/Kaldra-records.sqlite", false},
    {"RelativeFileBesideTheSettings", "lab.sqlite", "home/.config/kaldra/lab.sqlite", true},
    {"RelativeFileInAnotherFolder", "../../shared/lab.sqlite", "home/shared/lab.sqlite", true},
    {"PostgreSqlServer", "postgresql://kaldra@records.lab:5432/kaldra",
     "postgresql://kaldra@records.lab:5432/kaldra", true},
};

void PrintTo(const RecordsCase& c, std::ostream* os) { *os << c.name; }

class RecordsSetting : public FileTree, public ::testing::WithParamInterface<RecordsCase> {};

TEST_P(RecordsSetting, NamesTheRecordsStore) {
    const RecordsCase& c = GetParam();
    touch("home/.config/kaldra/Kaldra-config.ini",
          QByteArray("[Records]\nDatabase=") + c.database + "\n");
    const InstallationFiles files = installationFiles(roots("usr/bin", false));
    const QString expected = QString(c.expected).contains("://") ? c.expected : path(c.expected);
    EXPECT_EQ(files.recordsStore, expected);
    EXPECT_EQ(files.recordsStoreFromSettings, c.fromSettings);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordsSetting, ::testing::ValuesIn(RECORDS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTree, AbsoluteRecordsFileInAPortableCopy) {
    touch("opt/kaldra/Kaldra-config.ini",
          ("[Records]\nDatabase=" + path("var/lib/kaldra/lab.sqlite") + "\n").toUtf8());
    EXPECT_EQ(installationFiles(roots("opt/kaldra", false)).recordsStore,
              path("var/lib/kaldra/lab.sqlite"));
}

}  // namespace
}  // namespace kaldra
