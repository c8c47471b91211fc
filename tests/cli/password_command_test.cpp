/*
 * Runs kaldra-cli set-password as a separate process and judges the login table it leaves behind.
 * The password goes in on standard input, or at a pseudo terminal for the Ctrl-C test, and the
 * result is checked by exit code, by the messages and by reading the table back with
 * readLoginTable and checkLogin. Exit code 0 means stored or listed, 1 a refused password or a
 * table that cannot be used, 2 bad arguments. Each test keeps its table in a temporary folder of
 * its own, so the tests share no state.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "login/login_check.h"
#include "login/login_table_file.h"
#include "process_runner.h"
#include "tests/support/built_programs.h"

namespace kaldra::testing {
namespace {

TEST(SetPasswordCommand, StoresAStrongEntryThatOnlyThePasswordOpens) {
    QTemporaryDir dir;
    const std::string table = dir.filePath("logins.ini").toStdString();
    const ProcessResult result = runCli({"set-password", "7", "--table", table}, "abc\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The password must not turn up in the messages, which may end up in a log.
    EXPECT_EQ(result.err.find("abc"), std::string::npos);
    QSettings settings(QString::fromStdString(table), QSettings::IniFormat);
    // QSettings reads the file on its own, apart from the login code, so this looks at the stored
    // text itself: an Argon2id entry, not a check value.
    EXPECT_TRUE(settings.value("CheckValues/7").toString().startsWith("$argon2id$"));
    const auto logins = readLoginTable(table);
    ASSERT_TRUE(logins);
    EXPECT_EQ(checkLogin(*logins, "7", "abc"), 7);
    // A legacy entry could not tell this password from "abc", because both give the same check
    // value. The strong entry must refuse it.
    EXPECT_EQ(checkLogin(*logins, "7", "![}"), std::nullopt);  // the same check value
}

// A table of legacy check values keeps working, and --list names the
// laboratories that still have one, never a value.
TEST(SetPasswordCommand, ListNamesLegacyEntriesWithoutTheirValues) {
    QTemporaryDir dir;
    const std::string table = dir.filePath("logins.ini").toStdString();
    // Lab 7 holds the legacy check value of "abc"; lab 5 starts like a strong entry but has no
    // usable rest. The run after this adds lab 3 as a strong one, so the list has to show all
    // three kinds.
    std::ofstream(table) << "[CheckValues]\n7=590\n5=$argon2id$broken\n";
    ASSERT_EQ(runCli({"set-password", "3", "--table", table}, "secret\n").exitCode, 0);
    const auto logins = readLoginTable(table);
    ASSERT_TRUE(logins);
    EXPECT_EQ(checkLogin(*logins, "7", "abc"), 7);

    const ProcessResult list = runCli({"set-password", "--list", "--table", table});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("laboratory 7: legacy"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("laboratory 3: strong"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("laboratory 5: malformed"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("1 laboratory has a legacy entry"), std::string::npos) << list.out;
    // Neither the legacy value nor the start of a strong entry may be printed, only the kind.
    EXPECT_EQ(list.out.find("590"), std::string::npos);
    EXPECT_EQ(list.out.find("$argon2id$"), std::string::npos);

    // --list takes no laboratory, so naming one is bad usage (2), while a table that does not
    // exist is a failure (1).
    EXPECT_EQ(runCli({"set-password", "--list", "7", "--table", table}).exitCode, 2);
    EXPECT_EQ(runCli({"set-password", "--list", "--table", dir.filePath("none").toStdString()})
                  .exitCode,
              1);
}

TEST(SetPasswordCommand, LegacyStoresTheCheckValueOfThePassword) {
    QTemporaryDir dir;
    const std::string table = dir.filePath("logins.ini").toStdString();
    const ProcessResult result =
        runCli({"set-password", "7", "--legacy", "--table", table}, "abc\n");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find("abc"), std::string::npos);
    EXPECT_EQ(result.err.find("abc"), std::string::npos);
    QSettings settings(QString::fromStdString(table), QSettings::IniFormat);
    // The same value that the hand-written tables in these tests give lab 7 for "abc".
    EXPECT_EQ(settings.value("CheckValues/7").toString(), "590");
}

TEST(SetPasswordCommand, RefusesBadInput) {
    QTemporaryDir dir;
    const std::string table = dir.filePath("logins.ini").toStdString();
    // Laboratories run from 0 to 19, so 20 is the first one refused. Faults in the arguments exit
    // with 2, faults in the password with 1: an empty line, 20 characters where 19 are allowed, no
    // input at all, a NUL byte, and lines beyond the bound, the last without a line end.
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
        {{"set-password", "3", "--table", table}, std::string("ab\0c\n", 5), 1},
        {{"set-password", "3", "--table", table}, std::string(1025, 'x') + "\n", 1},
        {{"set-password", "3", "--table", table}, std::string(1 << 20, 'x'), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runCli(c.args, c.input).exitCode, c.exitCode)
            << c.args[1] << " " << c.input.substr(0, 30);
    }
    // Checked once after all cases: not one of them may have created the table.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(table)));
}

// A file that cannot be opened gives an empty string, so a search in it simply finds nothing.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The password lines are bounded: a NUL byte or more than 1 KiB is refused
// before the password is looked at, with the reason.
TEST(SetPasswordCommand, RefusesPasswordLinesWithANulOrBeyondOneKibibyte) {
    QTemporaryDir dir;
    const std::string table = dir.filePath("logins.ini").toStdString();
    // The length 5 is given because a plain literal would end at the NUL and send only "ab".
    const ProcessResult nul = runCli({"set-password", "3", "--table", table}, std::string("ab\0c\n", 5));
    EXPECT_NE(nul.err.find("NUL byte"), std::string::npos) << nul.err;
    // 1024 bytes are still within the line's bound, so the refusal has to come from the password
    // rule of 1 to 19 characters. One byte more, below, must be stopped by the line's bound
    // instead.
    const ProcessResult longest =
        runCli({"set-password", "3", "--table", table}, std::string(1024, 'x') + "\n");
    EXPECT_NE(longest.err.find("1 to 19 characters"), std::string::npos) << longest.err;
    const ProcessResult tooLong =
        runCli({"set-password", "3", "--table", table}, std::string(1025, 'x') + "\n");
    EXPECT_NE(tooLong.err.find("longer than 1024 bytes"), std::string::npos) << tooLong.err;
}

// A hand-edited table: a note without "=", a comment, another section.
// Setting a password keeps every other line, succeeds and says so, and the
// new password logs in.
TEST(SetPasswordCommand, KeepsAHandEditedTableAndReportsTheWrite) {
    QTemporaryDir dir;
    const std::string table = dir.filePath("logins.ini").toStdString();
    const std::string handEdited =
        "# laboratory passwords, ask the quality office\n[CheckValues]\n; lab 7: Halle\n7=590\n"
        "\n[Notes]\nowner=QA\n";
    std::ofstream(table, std::ios::binary) << handEdited;

    const ProcessResult result = runCli({"set-password", "3", "--table", table}, "secret\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string written = readAll(table);
    // Cuts the new entry out again and compares the rest with the original. The first part runs
    // through the end of "7=590" and its line break, six characters; the second starts at the
    // empty line before [Notes]. Whatever was added between the two is left out.
    EXPECT_EQ(written.substr(0, written.find("7=590\n") + 6) + written.substr(written.find("\n[Notes]")),
              handEdited);
    const auto logins = readLoginTable(table);
    ASSERT_TRUE(logins);
    EXPECT_EQ(checkLogin(*logins, "3", "secret"), 3);
    EXPECT_EQ(checkLogin(*logins, "7", "abc"), 7);
}

// Twenty administrators at once, one laboratory each: none may lose another's
// entry.
TEST(SetPasswordCommand, ParallelRunsKeepEveryEntry) {
    QTemporaryDir dir;
    const std::string table = dir.filePath("logins.ini").toStdString();
    std::vector<std::unique_ptr<QProcess>> runs;
    // The runs are started one after the other without waiting for their end, so that they
    // overlap. Each gets its own password, pass0 to pass19, so a mixed-up entry would be noticed
    // as well.
    for (int laboratory = 0; laboratory < 20; ++laboratory) {
        auto& run = runs.emplace_back(std::make_unique<QProcess>());
        // Legacy entries keep the test light; the lock is the same for both kinds.
        run->start(KALDRA_CLI, {"set-password", QString::number(laboratory), "--legacy", "--table",
                                QString::fromStdString(table)});
        ASSERT_TRUE(run->waitForStarted(10000));
        run->write("pass" + QByteArray::number(laboratory) + "\n");
        // Ends the program's standard input after the one line.
        run->closeWriteChannel();
    }
    for (auto& run : runs) {
        ASSERT_TRUE(run->waitForFinished(60000));
        EXPECT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
    }
    // Each run reads the table, adds its entry and writes it back. Without a lock, a run that had
    // read before another one wrote would drop that entry, and the login for it below would fail.
    const auto logins = readLoginTable(table);
    ASSERT_TRUE(logins);
    for (int laboratory = 0; laboratory < 20; ++laboratory)
        EXPECT_EQ(checkLogin(*logins, std::to_string(laboratory), "pass" + std::to_string(laboratory)),
                  laboratory);
}

// A table the administrator may not write is a failure, with the file as it
// was and the reason told.
TEST(SetPasswordCommand, TableThatCannotBeWrittenFailsAndStaysAsItWas) {
    QTemporaryDir dir;
    // Both cases fail for any user. Taking away the write permission would not stop a test run as
    // root.
    const std::string folderTable = dir.path().toStdString();  // a folder, not a file
    const ProcessResult folder = runCli({"set-password", "3", "--table", folderTable}, "abc\n");
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_NE(folder.err.find(folderTable), std::string::npos) << folder.err;

    const std::string missingFolder = dir.filePath("no-folder/logins.ini").toStdString();
    // The folder is not made on the way; the system's reason has to reach the user.
    const ProcessResult missing = runCli({"set-password", "3", "--table", missingFolder}, "abc\n");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
}

// Paths are the bytes the shell passed: a table named in ISO 8859-1 is made
// under that very name and read back by write's --login-table.
TEST(SetPasswordCommand, TablePathIsTakenAsBytes) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // The arguments after the script become $0, the program, and $1, the folder. The shell's
    // printf turns octal 351 into the single byte E9, which is not valid UTF-8 on its own, so a
    // path converted to Unicode and back would not keep it.
    const ProcessResult result = runProcess(
        "/bin/sh",
        {"-c", "printf 'abc\\n' | \"$0\" set-password 7 --legacy --table \"$1/latin1-$(printf '\\351').ini\"",
         KALDRA_CLI, folder});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string latin1Name = folder + "/latin1-\xE9.ini";
    EXPECT_NE(readAll(latin1Name).find("7=590"), std::string::npos);
    // The message has to name the file with the same raw byte.
    EXPECT_NE(result.err.find(latin1Name), std::string::npos) << result.err;
    std::remove(latin1Name.c_str());  // QTemporaryDir cannot name it
}

// Ctrl-C at the prompt must leave the administrator's terminal echoing.
TEST(SetPasswordCommand, CtrlCAtThePromptLeavesTheTerminalEchoing) {
    QTemporaryDir dir;
    const std::string table = dir.filePath("logins.ini").toStdString();
    int master = -1;
    // The child gets the pseudo terminal as its controlling terminal and as standard input, output
    // and error, so it prompts as it would for a user. The test plays the keyboard and screen
    // through master.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    // If the program cannot be started, _exit ends the child at once, without running the exit
    // handlers it inherited from the test program.
    if (child == 0) {
        ::execl(KALDRA_CLI, KALDRA_CLI, "set-password", "3", "--table", table.c_str(), nullptr);
        ::_exit(127);
    }
    // Wait (with a deadline) until the prompt is out and echo is off.
    std::string output;
    termios settings{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{master, POLLIN, 0};
        // Waits at most 20 ms for output, so the terminal's settings are looked at again even when
        // the program stays silent.
        if (::poll(&ready, 1, 20) > 0) {
            char chunk[256];
            const ssize_t n = ::read(master, chunk, sizeof chunk);
            if (n > 0) output.append(chunk, static_cast<std::size_t>(n));
        }
        // Both conditions are needed, since the prompt's text alone does not tell that echo is
        // already off. Asking the master side gives the settings of the terminal the child uses.
        if (output.find("New password") != std::string::npos && ::tcgetattr(master, &settings) == 0 &&
            !(settings.c_lflag & ECHO))
            break;
    }
    ASSERT_EQ(settings.c_lflag & ECHO, 0u) << output;
    // The terminal itself turns this byte into SIGINT for the program in the foreground, as with a
    // real key press.
    ASSERT_EQ(::write(master, "\x03", 1), 1);  // Ctrl-C

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The program has to restore the terminal and then die of the signal, not exit with a code of
    // its own, so that a calling shell can tell it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    // The master is still open, so the settings the child left behind can be read after its end.
    ASSERT_EQ(::tcgetattr(master, &settings), 0);
    EXPECT_NE(settings.c_lflag & ECHO, 0u);
    ::close(master);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(table)));
}

}  // namespace
}  // namespace kaldra::testing
