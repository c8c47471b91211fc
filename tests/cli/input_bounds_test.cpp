// The files kaldra-cli reads whole (a certificate to verify, a station plan,
// a calibration table) are read only up to what such a file can hold: a
// huge file or a device that never ends is refused at once, named with the
// bound, and nothing else happens.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_test_files.h"
#include "process_runner.h"
#include "tests/support/test_folder.h"

namespace kaldra::testing {
namespace {

namespace fs = std::filesystem;

TEST(InputBounds, AFileBeyondWhatItsKindHoldsIsRefusedUnread) {
    const fs::path folder = freshTestFolder("kaldra-cli-bounds");
    // A GiB the disk does not hold: only its size is ever looked at.
    const std::string huge = (folder / "huge").string();
    std::ofstream(huge, std::ios::binary).flush();
    fs::resize_file(huge, std::uintmax_t{1} << 30);
    const std::string zeroPlan = (folder / "zero-plan.txt").string();
    std::ofstream(zeroPlan, std::ios::binary) << "/dev/ttyUSB0\t/dev/zero\n";
    const std::string records = (folder / "records.sqlite").string();

    struct Case {
        std::vector<std::string> args;  // FILE stands for the file tried
        std::string bound;
    };
    const std::vector<Case> commands = {
        {{"verify-certificate", "FILE", "--records", records}, "64 MiB, more than a certificate"},
        {{"model", "FILE"}, "4 MiB, more than a calibration table file"},
        {{"write", "--lab", "7", "FILE", "--records", records},
         "4 MiB, more than a calibration table file"},
        {{"write-batch", "FILE", "--lab", "7", "--records", records},
         "4 MiB, more than a station plan"},
    };
    for (const std::string& file : {huge, std::string("/dev/zero")}) {
        for (const Case& c : commands) {
            std::vector<std::string> args = c.args;
            for (std::string& arg : args)
                if (arg == "FILE") arg = file;
            SCOPED_TRACE(args.front() + " " + file);
            const ProcessResult result = runCli(args, {}, C_LOCALE);
            EXPECT_EQ(result.exitCode, 1) << result.err;
            EXPECT_TRUE(contains(result.err, "Cannot read \"" + file + "\": it holds more than " +
                                                 c.bound + " can hold; it was not read"))
                << result.err;
            EXPECT_FALSE(contains(result.err, "Password")) << result.err;
        }
    }
    // A table named in a plan has the table's bound.
    const ProcessResult batch =
        runCli({"write-batch", zeroPlan, "--lab", "7", "--records", records});
    EXPECT_EQ(batch.exitCode, 1);
    EXPECT_TRUE(contains(batch.err,
                         "Cannot read \"/dev/zero\": it holds more than 4 MiB, more "
                         "than a calibration table file"))
        << batch.err;
    EXPECT_FALSE(fs::exists(records));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kaldra::testing
