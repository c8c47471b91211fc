// kaldra-cli names what is wrong with a command line before the usage, on a
// line of its own that starts with "kaldra-cli:", and exits with 2.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_files.h"
#include "process_runner.h"

namespace kaldra::testing {
namespace {

// One command line and the complaint it must bring. args must begin with the command, because the
// test looks for args[0] in the usage line; problem leaves out the "kaldra-cli: " in front.
struct UsageCase {
    std::vector<std::string> args;
    std::string problem;
};

TEST(UsageErrors, EachNamesWhatIsWrongBeforeTheUsage) {
    // Several values sit just outside a limit: 20 is the first laboratory number too large. 65543
    // is 65536 + 7, so a number cut to 16 bits would pass as laboratory 7. The twenty nines exceed
    // what 64 bits hold, and 30 February has the form of a date without being one. No file named
    // here is created by the test, so the complaint must come from the arguments alone.
    const std::vector<UsageCase> cases = {
        {{"history", "--bogus"}, "unknown option --bogus"},
        {{"history", "extra"}, "unexpected argument extra"},
        {{"history", "--limit"}, "--limit needs a value"},
        {{"history", "--limit", "-1"}, "--limit must be a whole number 0 or more"},
        {{"history", "--limit", "99999999999999999999"},
         "--limit must be a whole number 0 or more"},
        {{"history", "--serial", "S-1"}, "--serial must be a serial number (a whole number)"},
        {{"history", "--since", "2026-02-30"}, "--since must be a date YYYY-MM-DD"},
        {{"history", "--json", "--json"}, "--json given twice"},
        {{"logins", "--serial", "4"}, "unknown option --serial"},
        {{"record"}, "ID missing"},
        {{"record", "0"}, "ID must be a whole number 1 or more"},
        {{"record", "1", "-o", "-", "--image", "-"}, "only one output may be standard output (-)"},
        {{"certificate", "3"}, "-o missing"},
        {{"due", "--within", "x"}, "--within must be a whole number from 0 to 36500"},
        {{"verify-certificate"}, "FILE.pdf missing"},
        {{"verify-records", "now"}, "unexpected argument now"},
        {{"set-password", "20"}, "LAB must be 0 to 19"},
        {{"set-password"}, "LAB missing"},
        {{"set-password", "--list", "--legacy"}, "--list and --legacy exclude each other"},
        {{"identify", "extra"}, "unexpected argument extra"},
        {{"identify", "--port"}, "--port needs a value"},
        {{"identify", "--fixed-timing", "--fixed-timing"}, "--fixed-timing given twice"},
        {{"read", "--bogus"}, "unknown option --bogus"},
        {{"read", "--fixed-timing=yes"}, "unknown option --fixed-timing=yes"},
        {{"read", "--image", "a.bin", "--image", "b.bin"}, "--image given twice"},
        {{"write", "table.txt"}, "--lab missing"},
        {{"write", "--lab", "7"}, "TABLE missing"},
        {{"write", "--lab", "seven", "table.txt"}, "LAB must be 0 to 19"},
        {{"write", "--lab", "20", "table.txt"}, "LAB must be 0 to 19"},
        {{"write", "--lab", "7", "a.txt", "b.txt"}, "unexpected argument b.txt"},
        {{"write-batch", "plan.txt", "--lab", "65543"}, "LAB must be 0 to 19"},
        {{"restore", "--lab", "7"}, "RECORD missing"},
        {{"restore", "x", "--lab", "7"}, "RECORD must be a whole number 1 or more"},
        {{"measure", "--count", "0"}, "--count must be a whole number from 1 to 999999999"},
        {{"measure", "--count", "three"}, "--count must be a whole number from 1 to 999999999"},
        {{"model"}, "TABLE missing"},
        {{"model", "table.txt", "--fast"}, "unknown option --fast"},
        {{"decode", "a.bin", "b.bin"}, "unexpected argument b.bin"},
        {{"plot", "table.txt"}, "-o PNG missing"},
        {{"plot", "table.txt", "-o", "p.png", "--range", "0", "1"},
         "--range needs four values: CMIN CMAX DPMIN DPMAX"},
        {{"capture", "--port", "/dev/null"}, "--reference missing"},
        {{"paths", "extra"}, "unexpected argument extra"},
    };
    for (const UsageCase& c : cases) {
        // The arguments joined with spaces, so that a failure shows which command line it belongs
        // to.
        std::string line;
        for (const std::string& arg : c.args) line += arg + " ";
        SCOPED_TRACE(line);
        const ProcessResult result = runCli(c.args, {}, C_LOCALE);
        EXPECT_EQ(result.exitCode, 2);
        // rfind from position 0 can match only at the very start, so 0 means that the output
        // begins with this text. For "record 0" that is "kaldra-cli: ID must be a whole number 1
        // or more", a line break and "usage: kaldra-cli record"; what follows the command name is
        // left open.
        EXPECT_EQ(
            result.err.rfind("kaldra-cli: " + c.problem + "\nusage: kaldra-cli " + c.args[0], 0),
            0u)
            << result.err;
        // The complaint and the usage belong on standard error; a program reading the output must
        // get nothing.
        EXPECT_EQ(result.out, "");
    }
}

// Without a known command there is no usage of one command to show, so the general line with the
// word COMMAND is expected after the first two complaints.
TEST(UsageErrors, TheProgramNamesAMissingOrUnknownCommand) {
    const ProcessResult none = runCli({});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(none.err.rfind("kaldra-cli: no command given\nusage: kaldra-cli COMMAND", 0), 0u)
        << none.err;
    // An option in the place of the command is reported as an unknown option, not as an unknown
    // command.
    const ProcessResult option = runCli({"--bogus"});
    EXPECT_EQ(option.exitCode, 2);
    EXPECT_EQ(option.err.rfind("kaldra-cli: unknown option --bogus\nusage: kaldra-cli COMMAND", 0),
              0u)
        << option.err;
    // Misspelt on purpose. The comparison ends with the first line, so the text after it is not
    // fixed here.
    const ProcessResult command = runCli({"histroy"});
    EXPECT_EQ(command.exitCode, 2);
    EXPECT_EQ(command.err.rfind("kaldra-cli: unknown command histroy\n", 0), 0u) << command.err;
}

// Asked for on purpose, the usage is no error: standard output, exit 0,
// nothing named as wrong.
TEST(UsageErrors, HelpIsNoError) {
    const ProcessResult help = runCli({"logins", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    // Searched for anywhere in the output, unlike the error cases, where the position is part of
    // the rule.
    EXPECT_NE(help.out.find("usage: kaldra-cli logins"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace kaldra::testing
