#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "process_runner.h"

namespace kaldra::testing {
namespace {

TEST(SetPasswordCommand, StoresTheCheckValueOfThePassword) {
    QTemporaryDir dir;
    const std::string table = dir.filePath("logins.ini").toStdString();
    const ProcessResult result = runCli({"set-password", "7", "--table", table}, "abc\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find("abc"), std::string::npos);
    EXPECT_EQ(result.err.find("abc"), std::string::npos);
    QSettings settings(QString::fromStdString(table), QSettings::IniFormat);
    EXPECT_EQ(settings.value("CheckValues/7").toString(), "590");
}

TEST(SetPasswordCommand, RefusesBadInput) {
    QTemporaryDir dir;
    const std::string table = dir.filePath("logins.ini").toStdString();
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int exitCode;
    } cases[] = {
        {{"set-password", "20", "--table", table}, "abc\n", 2},
        {{"set-password", "--table", table}, "abc\n", 2},
        {{"set-password", "x", "--table", table}, "abc\n", 2},
        {{"set-password", "3", "--table", table}, "\n", 1},
        {{"set-password", "3", "--table", table}, std::string(20, 'x') + "\n", 1},
        {{"set-password", "3", "--table", table}, "", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runCli(c.args, c.input).exitCode, c.exitCode) << c.args[1] << " " << c.input;
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(table)));
}

}  // namespace
}  // namespace kaldra::testing
