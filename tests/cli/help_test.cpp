// kaldra-cli explains itself: the command list, each command's usage, and
// quiet standard error in normal use.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "process_runner.h"

namespace kaldra {
namespace {

namespace fs = std::filesystem;
using testing::runCli;

// The command names of the list that `kaldra-cli --help` prints, each with
// the rest of its line.
std::vector<std::pair<std::string, std::string>> listedCommands(const std::string& help) {
    std::vector<std::pair<std::string, std::string>> commands;
    std::istringstream lines(help);
    std::string line;
    // Entries count only between a line that is exactly "commands:" and the first later line not
    // indented by two spaces, a blank one included. Without that heading the result is empty.
    bool inList = false;
    while (std::getline(lines, line)) {
        if (line == "commands:") {
            inList = true;
        } else if (inList && line.rfind("  ", 0) == 0) {
            std::istringstream words(line);
            std::string name, rest;
            words >> name;
            // std::ws skips the padding before the description. With a name alone on the line it
            // reaches the end, getline then reads nothing, and rest stays empty for the caller to
            // notice.
            std::getline(words >> std::ws, rest);
            commands.emplace_back(name, rest);
        } else if (inList) {
            break;
        }
    }
    return commands;
}

TEST(CliHelp, ListsEveryCommandWithADescription) {
    const auto result = runCli({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    const auto commands = listedCommands(result.out);
    // Fatal on purpose: with an empty list the loop below would pass without checking a thing.
    ASSERT_GE(commands.size(), 8u) << result.out;
    for (const auto& [name, description] : commands)
        EXPECT_FALSE(description.empty()) << name << " has no description";
    // The spaces around the name keep "read" from matching inside a longer word.
    for (const char* known : {"set-password", "model", "read", "write", "measure"})
        EXPECT_NE(result.out.find(std::string("  ") + known + " "), std::string::npos) << known;
}

TEST(CliHelp, EveryCommandPrintsItsUsageAndSucceeds) {
    for (const auto& [name, description] : listedCommands(runCli({"--help"}).out)) {
        SCOPED_TRACE(name);
        const auto result = runCli({name, "--help"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find("usage: kaldra-cli " + name), std::string::npos) << result.out;
        // The description from the list must come back word for word in the command's own help.
        EXPECT_NE(result.out.find(description), std::string::npos);
    }
}

TEST(CliHelp, HelpAfterOtherArgumentsStillOnlyExplains) {
    // Nothing is read or written when help is asked for.
    const auto result = runCli({"read", "--port", "/dev/null", "-o", "/nonexistent/x", "--help"});
    // Success shows that --help wins even as the last argument, after an output path whose folder
    // does not exist.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("usage: kaldra-cli read"), std::string::npos);
}

TEST(CliHelp, NoArgumentsIsBadUsage) {
    const auto result = runCli({});
    // Bad usage exits with 2 and puts the usage on standard error, whereas a requested --help
    // exits with 0.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("usage: kaldra-cli COMMAND"), std::string::npos);
}

class QuietCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder.
        folder_ = fs::temp_directory_path() / ("kaldra-cli-quiet-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        // The unnamed stream closes at the end of this statement, so the table is complete on disk
        // before a command reads it.
        std::ofstream(table(), std::ios::binary)
            << "K40217\r\n-60.0\t1204\r\n-40.0\t2518\r\n-20.0\t5873\r\n0.0\t12460\r\n";
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string table() const { return (folder_ / "table.txt").string(); }
    std::string path(const char* name) const { return (folder_ / name).string(); }

    fs::path folder_;
};

// Qt prints warnings on standard error (a missing runtime folder, the
// offscreen platform); a command in normal use prints none.
TEST_F(QuietCommands, StandardErrorStaysEmpty) {
    // The order matters: decode reads the image.bin that the second run writes.
    const std::vector<std::vector<std::string>> runs = {
        {"model", table()},
        {"model", table(), "-o", path("image.bin")},
        {"decode", path("image.bin")},
        {"plot", table(), "-o", path("graph.png"), "--autoscale", "--model"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0]);
        const auto result = runCli(args, {}, {{"LC_ALL", "C"}, {"XDG_RUNTIME_DIR", ""}});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
    }
}

}  // namespace
}  // namespace kaldra
