// Where kaldra-cli puts what it writes: regular files are replaced whole,
// devices and pipes are written into and stay what they are, "-" is standard
// output, and a records store must be a regular file.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "cli_test_files.h"
#include "process_runner.h"
#include "tests/support/test_folder.h"

namespace kaldra {
namespace {

namespace fs = std::filesystem;
using testing::C_LOCALE;
using testing::contains;
using testing::FIVE_POINTS;
using testing::readBytes;
using testing::runCli;

// SetUp makes image.bin with the program's own model command, so each test starts with a valid
// image and exactly two files, table.txt and image.bin. The tests that call names() to look for
// stray files rely on that.
class OutputPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testing::freshTestFolder("kaldra-cli-outputs");
        const std::string table = file("table.txt", FIVE_POINTS);
        const auto model = runCli({"model", table, "-o", path("image.bin")}, {}, C_LOCALE);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its image.
        ASSERT_EQ(model.exitCode, 0) << model.err;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string file(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // Sorted because a directory iterator gives no fixed order. Only this folder is listed, not
    // what lies in its subfolders.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(folder_))
            result.push_back(entry.path().filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }

    // An image whose sensor ID carries the given byte at its third place.
    std::string imageWithSensorIdByte(char byte) const {
        // Works on a copy: image.bin stays as it was, and the changed image goes to odd-id.bin.
        // With K40217 as the sensor ID, index 2 is the "0".
        std::string image = readBytes(path("image.bin"));
        image[2] = byte;
        return file("odd-id.bin", image);
    }

    fs::path folder_;
};

TEST_F(OutputPathsTest, DecodeIntoACharacterDeviceLeavesItADevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    const std::string node = path("null");
    // Device 1, 3 is the null device on Linux. The node lies in the test folder, so a program that
    // replaced its output would hit this node and not the system's /dev/null.
    ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const auto result = runCli({"decode", path("image.bin"), "-o", node}, {}, C_LOCALE);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    struct stat status {};
    ASSERT_EQ(::stat(node.c_str(), &status), 0);
    // Type and device number are both checked: a replaced output would have become a regular file.
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_rdev, makedev(1, 3));
}

// A reader waiting on a pipe, and on a link to it, gets the whole table.
TEST_F(OutputPathsTest, DecodeIntoAPipeFeedsItsReader) {
    // Opening a pipe waits until the other end is open too, so reader and writer have to run at
    // the same time.
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, path("link"));
    for (const std::string& name : {fifo, path("link")}) {
        SCOPED_TRACE(name);
        // The launch policy forces a thread of its own. A deferred reader would start only at
        // get(), after runCli, which would itself be waiting for a reader. The thread opens the
        // pipe directly in both rounds; only the program goes through the link.
        auto received = std::async(std::launch::async, [&] { return readBytes(fifo); });
        const auto result = runCli({"decode", path("image.bin"), "-o", name}, {}, C_LOCALE);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // get() returns once the writer has closed the pipe, so this compares all that was sent.
        EXPECT_EQ(received.get(), FIVE_POINTS);
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(path("link")));
}

// "-" is standard output for every option that names an output.
TEST_F(OutputPathsTest, ADashIsStandardOutput) {
    const std::string image = readBytes(path("image.bin"));
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // With "-" model writes the raw image, the same bytes as in the file, whereas without -o it
    // prints hex.
    const Case cases[] = {
        {{"decode", path("image.bin"), "-o", "-"}, FIVE_POINTS},
        {{"model", path("table.txt"), "-o", "-"}, image},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const auto result = runCli(c.args, {}, C_LOCALE);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
    }
    const auto plot = runCli({"plot", path("table.txt"), "-o", "-"}, {}, C_LOCALE);
    EXPECT_EQ(plot.exitCode, 0) << plot.err;
    // Only the eight bytes of the PNG signature are compared, which shows that no other text comes
    // before the picture.
    EXPECT_EQ(plot.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Nothing may have been added to the folder by the three runs.
    EXPECT_EQ(names(), (std::vector<std::string>{"image.bin", "table.txt"}));
}

// The program has to follow the link and replace the file behind it. Renaming a new file onto the
// link's own name would turn the link into a regular file and leave the old text in the target.
TEST_F(OutputPathsTest, ALinkToARegularFileStaysALinkAndItsFileIsReplaced) {
    const std::string target = file("old.txt", "OLD\r\n");
    fs::create_symlink(target, path("link.txt"));
    const auto result = runCli({"decode", path("image.bin"), "-o", path("link.txt")}, {}, C_LOCALE);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(path("link.txt")));
    EXPECT_EQ(readBytes(target), FIVE_POINTS);
}

TEST_F(OutputPathsTest, AFolderIsRefused) {
    fs::create_directory(path("tables"));
    const auto result = runCli({"decode", path("image.bin"), "-o", path("tables")}, {}, C_LOCALE);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err,
              "kaldra-cli: Cannot write \"" + path("tables") + "\": it is a folder, not a file\n");
    // An empty folder shows that no file was left inside before the refusal.
    EXPECT_TRUE(fs::is_empty(path("tables")));
}

// A sensor ID with a line break or a code 26 would not load back from a
// table file: no file and no table on standard output, wherever it goes.
TEST_F(OutputPathsTest, ASensorIdTheTableFileCannotHoldIsRefused) {
    struct Case {
        char byte;
        const char* name;
    };
    // Both bytes are put into the sensor ID of an otherwise valid image, so the refusal can only
    // come from the ID.
    for (const Case c :
         {Case{'\n', "a line feed (code 10)"}, Case{'\x1a', "an end-of-file mark (code 26)"}}) {
        SCOPED_TRACE(c.name);
        const std::string image = imageWithSensorIdByte(c.byte);
        const std::string message = std::string(
                                        "kaldra-cli: A table file cannot hold the sensor ID: it "
                                        "contains ") +
                                    c.name + ". Nothing was saved.\n";
        const auto toFile = runCli({"decode", image, "-o", path("out.txt")}, {}, C_LOCALE);
        EXPECT_EQ(toFile.exitCode, 1);
        EXPECT_EQ(toFile.err, message);
        EXPECT_FALSE(fs::exists(path("out.txt")));
        // Without -o the same check must come before the first byte is printed; otherwise part of
        // a table would already be on standard output.
        const auto toOutput = runCli({"decode", image}, {}, C_LOCALE);
        EXPECT_EQ(toOutput.exitCode, 1);
        EXPECT_EQ(toOutput.err, message);
        EXPECT_EQ(toOutput.out, "");
    }
}

// Only one output at a time can be standard output.
TEST_F(OutputPathsTest, TwoOutputsOnStandardOutputAreBadUsage) {
    // The read case has just one dash, for the image, and gives no -o for its table. The record
    // case names both outputs as a dash.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"read", "--port", testing::NO_SUCH_PORT, "--image", "-"},
          std::vector<std::string>{"record", "1", "-o", "-", "--identity", "-", "--records",
                                   path("records.sqlite")}}) {
        SCOPED_TRACE(args.front());
        const auto result = runCli(args, {}, C_LOCALE);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_TRUE(contains(result.err, "usage: kaldra-cli " + args.front())) << result.err;
    }
    // The records store named in the second case must not have been created, since the arguments
    // are refused first.
    EXPECT_EQ(names(), (std::vector<std::string>{"image.bin", "table.txt"}));
}

// SQLite would open a device or a pipe as its file and leave a journal
// beside it; such a store is refused before anything is opened.
TEST_F(OutputPathsTest, ARecordsStoreMustBeARegularFile) {
    struct Case {
        std::string name;
        std::string why;
    };
    // The list grows with what this machine allows: the socket needs a short enough path, the
    // device node needs root.
    std::vector<Case> cases;
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    cases.push_back({"pipe", "it is a pipe (FIFO), not a database file"});
    fs::create_directory(path("folder"));
    cases.push_back({"folder", "it is a folder, not a database file"});
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = path("socket");
    // sun_path is a small fixed array, so a test folder with a long path leaves the socket case
    // out. The address starts as zeros and at most size - 1 characters are copied, which keeps the
    // closing NUL that copy() does not write.
    if (socketPath.size() < sizeof address.sun_path) {
        socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
        // Binding is what creates the socket's entry in the folder.
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        cases.push_back({"socket", "it is a socket, not a database file"});
    }
    if (::geteuid() == 0) {
        ASSERT_EQ(::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        cases.push_back({"null", "it is a character device, not a database file"});
    }
    // Taken after the last node is made, so a later difference can only come from the program,
    // such as a journal beside the store.
    const std::vector<std::string> before = names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = runCli({"history", "--records", path(c.name)}, {}, C_LOCALE);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(contains(result.err, path(c.name) + " cannot be opened: " + c.why))
            << result.err;
    }
    ::close(listener);
    EXPECT_EQ(names(), before) << "something was made beside a store that is none";
    // names() does not look into subfolders, so the folder case is checked on its own.
    EXPECT_TRUE(fs::is_empty(path("folder")));
}

}  // namespace
}  // namespace kaldra
