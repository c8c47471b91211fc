/*
 * Checks how installationFiles() decides between portable and installed mode, and which path it
 * then gives to the settings, login table, laboratory profile and records. A fixture builds a
 * small system in a temporary folder, and roots() describes it as the FileRoots that the function
 * takes. The mode rule runs over a table of cases, while the other tests compare full paths. Files
 * have to be written before installationFiles() is called, because both the mode and the records
 * path can depend on what is on disk.
 */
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
        // The target must exist by now: the link is later compared with usr/bin, which works only
        // when it resolves to a real folder.
        ASSERT_TRUE(QFile::link(path("usr/bin"), path("bin")));
    }

    QString path(const QString& relative) const { return QDir(root_.path()).filePath(relative); }

    // WriteOnly truncates, so a second call for the same file replaces its text. The file closes
    // on return, so its content is on disk for the next lookup. A failed ASSERT here leaves this
    // helper only, not the calling test.
    void touch(const QString& relative, const QByteArray& text = {}) const {
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // The system folder is given as bin, while the tests place the program in usr/bin. The two
    // count as the same folder only if links are resolved before comparing.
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
    // Handed to the rule as its input; the permissions of the folder on disk are not changed to
    // match.
    bool writable;
    const char* fileBeside;  // nullptr: none
    FileMode expected;
};

// A file beside the program makes it portable wherever it lies. Without one, a writable folder
// counts as portable unless it is a system program folder.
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

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ModeCase. Failure messages then show the case's name instead of its raw bytes.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class FileModeRule : public FileTree, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FileModeRule, DecidesPortableOrInstalled) {
    const ModeCase& c = GetParam();
    // The file is left empty: its presence alone must settle the mode.
    if (c.fileBeside) touch(QString(c.programFolder) + "/" + c.fileBeside);
    EXPECT_EQ(installationFiles(roots(c.programFolder, c.writable)).mode, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileModeRule, ::testing::ValuesIn(MODE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTree, PortableKeepsEveryFileBesideTheProgram) {
    const InstallationFiles files = installationFiles(roots("opt/kaldra", true));
    EXPECT_EQ(files.settingsFile, path("opt/kaldra/Kaldra-config.ini"));
    EXPECT_EQ(files.loginTable, path("opt/kaldra/Kaldra-logins.ini"));
    EXPECT_EQ(files.laboratoryProfile, path("opt/kaldra/Kaldra-lab.ini"));
    EXPECT_EQ(files.recordsStore, path("opt/kaldra/Kaldra-records.sqlite"));
}

TEST_F(FileTree, InstalledSpreadsTheFilesOverUserSystemAndState) {
    const InstallationFiles files = installationFiles(roots("usr/bin", false));
    EXPECT_EQ(files.settingsFile, path("home/.config/kaldra/Kaldra-config.ini"));
    EXPECT_EQ(files.loginTable, path("etc/kaldra/Kaldra-logins.ini"));
    EXPECT_EQ(files.laboratoryProfile, path("etc/kaldra/Kaldra-lab.ini"));
    EXPECT_EQ(files.recordsStore, path("var/lib/kaldra/Kaldra-records.sqlite"));
}

TEST_F(FileTree, RecordsSettingOfAnInstalledCopyCountsFromTheUserConfigFolder) {
    const FileRoots installed = roots("usr/bin", false);
    // The key is present but empty, which counts as not set, so the records stay in the state
    // folder.
    touch("home/.config/kaldra/Kaldra-config.ini", "[Records]\nDatabase=\n");
    EXPECT_EQ(installationFiles(installed).recordsStore, path("var/lib/kaldra/Kaldra-records.sqlite"));

    // Counted from home/.config/kaldra, "../shared/lab.sqlite" becomes
    // home/.config/shared/lab.sqlite. Nothing exists there, so the path is worked out without
    // needing the file.
    touch("home/.config/kaldra/Kaldra-config.ini", "[Records]\nDatabase=../shared/lab.sqlite\n");
    const InstallationFiles files = installationFiles(installed);
    EXPECT_EQ(files.recordsStore, path("home/.config/shared/lab.sqlite"));
    // The setting moves recordsStore only; recordsFile keeps the default place.
    EXPECT_EQ(files.recordsFile, path("var/lib/kaldra/Kaldra-records.sqlite"));
}

TEST_F(FileTree, RecordsSettingOfAPortableCopyIsBesideIt) {
    // This file does two things: it makes the read-only copy portable, and it holds the setting.
    // The server address must come back unchanged, not joined to a folder as a relative file name
    // would be.
    touch("opt/kaldra/Kaldra-config.ini", "[Records]\nDatabase=postgresql://lab@db:5432/kaldra\n");
    EXPECT_EQ(installationFiles(roots("opt/kaldra", false)).recordsStore,
              "postgresql://lab@db:5432/kaldra");
}

}  // namespace
}  // namespace kaldra
