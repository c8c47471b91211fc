#include "calibration/file_replacement.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "calibration/errors.h"
#include "tests/support/test_folder.h"

namespace kaldra {
namespace {

namespace fs = std::filesystem;

// Large enough that a pipe cannot take it all before its reader starts.
const std::string CONTENTS = std::string(200'000, 'x') + "end\r\n";

class FileReplacementTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = testing::freshTestFolder("kaldra-replace-test"); }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    // Reads the FIFO to its end on another thread, as "cat FIFO" would.
    static std::future<std::string> readerOf(const std::string& fifo) {
        return std::async(std::launch::async, [fifo] {
            std::ifstream in(fifo, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        });
    }

    fs::path folder_;
};

#ifndef _WIN32
// Named pipes in the file system and device nodes are POSIX's.

// Both a pipe and a link to one: the bytes go through it, and neither is
// replaced by a regular file.
TEST_F(FileReplacementTest, APipeIsWrittenIntoAndStaysAPipe) {
    const std::string fifo = path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, path("link"));
    for (const std::string& name : {fifo, path("link")}) {
        SCOPED_TRACE(name);
        std::future<std::string> received = readerOf(fifo);
        replaceFileContents(name, CONTENTS);
        EXPECT_EQ(received.get(), CONTENTS);
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
    EXPECT_TRUE(fs::is_symlink(path("link")));
    EXPECT_EQ(filesInFolder(), 2u) << "a temporary file was left behind";
}

TEST_F(FileReplacementTest, ACharacterDeviceStaysADevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    const std::string node = path("null");
    ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    replaceFileContents(node, CONTENTS);
    struct stat status {};
    ASSERT_EQ(::stat(node.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_rdev, makedev(1, 3));
    EXPECT_EQ(filesInFolder(), 1u);
}
#endif

TEST_F(FileReplacementTest, AFolderIsRefusedAndLeftEmpty) {
    const std::string folder = path("tables");
    fs::create_directory(folder);
    try {
        replaceFileContents(folder, CONTENTS);
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Cannot write \"" + folder + "\": it is a folder, not a file");
    }
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(filesInFolder(), 1u);
}

}  // namespace
}  // namespace kaldra
