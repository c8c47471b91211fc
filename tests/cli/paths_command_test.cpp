#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "process_runner.h"
#include "tests/support/built_programs.h"

namespace kaldra::testing {
namespace {

TEST(PathsCommand, CopyInAWritableFolderKeepsItsFilesBesideIt) {
    QTemporaryDir dir;
    const QString program = dir.filePath("kaldra-cli");
    ASSERT_TRUE(QFile::copy(KALDRA_CLI, program));
    const std::string folder = QDir(dir.path()).canonicalPath().toStdString();

    const ProcessResult paths = runProcess(program.toStdString(), {"paths"});
    ASSERT_EQ(paths.exitCode, 0) << paths.err;
    EXPECT_EQ(paths.out, "mode: portable\n"
                         "settings: " + folder + "/Kaldra-config.ini\n"
                         "login table: " + folder + "/Kaldra-logins.ini\n"
                         "laboratory profile: " + folder + "/Kaldra-lab.ini\n"
                         "records: " + folder + "/Kaldra-records.sqlite\n"
                         "station key: " + folder + "/Kaldra-station.key\n");

    // set-password without --table writes the table paths names.
    const ProcessResult set = runProcess(program.toStdString(), {"set-password", "7"}, "abc\n");
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_TRUE(QFile::exists(dir.filePath("Kaldra-logins.ini")));
}

TEST(PathsCommand, RefusesArguments) {
    EXPECT_EQ(runCli({"paths", "extra"}).exitCode, 2);
}

TEST(VersionOption, BothProgramsPrintTheVersionWithoutADisplay) {
    const std::map<std::string, std::string> noDisplay{
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
    const ProcessResult cli = runCli({"--version"}, {}, noDisplay);
    EXPECT_EQ(cli.exitCode, 0);
    EXPECT_EQ(cli.out, std::string("kaldra-cli ") + KALDRA_VERSION + "\n");
    const ProcessResult window = runProcess(KALDRA_WINDOW, {"--version"}, {}, noDisplay);
    EXPECT_EQ(window.exitCode, 0);
    EXPECT_EQ(window.out, std::string("kaldra ") + KALDRA_VERSION + "\n");
}

TEST(HelpOption, TheWindowPrintsItsHelpWithoutADisplay) {
    const std::map<std::string, std::string> noDisplay{
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
    for (const char* word : {"--help", "-h"}) {
        const ProcessResult window = runProcess(KALDRA_WINDOW, {word}, {}, noDisplay);
        EXPECT_EQ(window.exitCode, 0) << word << ": " << window.err;
        EXPECT_EQ(window.out.rfind("usage: kaldra ", 0), 0u) << window.out;
        EXPECT_EQ(window.err, "");
    }
}

}  // namespace
}  // namespace kaldra::testing
