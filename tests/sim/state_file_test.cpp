/*
 * Writes a simulated transmitter's state to disk and checks that it comes back equal, that its
 * bytes lie at fixed places, and that a path holding something else is refused and left alone. The
 * fixture gives each test an empty folder and a path in it where nothing exists yet.
 */
#include "sim/state_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "sim/plausible_transmitter.h"
#include "tests/support/test_folder.h"

namespace kaldra::sim {
namespace {

namespace fs = std::filesystem;

class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = testing::freshTestFolder("kaldra-state");
        path_ = (folder_ / "transmitter.bin").string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    std::string path_;
};

TEST_F(StateFileTest, AMissingFileIsNoState) {
    EXPECT_FALSE(readStateFile(path_).has_value());
}

TEST_F(StateFileTest, WritingAndReadingGiveTheSameTransmitterBack) {
    SimulatorState state = makePlausibleTransmitter(13022, 99);
    // The last byte of each record is marked, so a copy that stops one byte short shows in the
    // comparison.
    state.image.bytes()[511] = 0xEE;
    state.identity.bytes()[127] = 0xDD;
    writeStateFile(path_, state);

    // 128 bytes of identity and 512 of image.
    EXPECT_EQ(fs::file_size(path_), 640u);
    EXPECT_EQ(readStateFile(path_), state);
    EXPECT_FALSE(fs::exists(path_ + ".tmp"));
}

TEST_F(StateFileTest, IdentityComesFirstThenTheImage) {
    SimulatorState state;
    state.identity.setDeviceType(0x1234);
    state.image.setSegmentCount(0x0506);
    writeStateFile(path_, state);

    std::ifstream in(path_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The device type lies at offset 64 of the identity, low byte first. The expected bytes stay
    // below 0x80, so the comparison holds whether char is signed or not.
    EXPECT_EQ(bytes[64], 0x34);
    EXPECT_EQ(bytes[65], 0x12);
    EXPECT_EQ(bytes[128 + 174], 0x06);
    EXPECT_EQ(bytes[128 + 175], 0x05);
}

TEST_F(StateFileTest, AFileOfAnotherSizeIsRefusedAndKept) {
    std::ofstream(path_, std::ios::binary) << "not a transmitter";
    EXPECT_THROW(readStateFile(path_), std::runtime_error);
    // A file that cannot be read must not pass for a missing one, or a new transmitter would
    // overwrite it.
    EXPECT_THROW(loadOrCreateStateFile(path_, 13021, 1), std::runtime_error);
    EXPECT_EQ(fs::file_size(path_), 17u);
}

// A folder, or a FIFO that would hand over 640 bytes, is no state file; the
// FIFO is not even opened.
TEST_F(StateFileTest, OnlyARegularFileIsAStateFile) {
    fs::create_directory(path_);
    EXPECT_THROW(loadOrCreateStateFile(path_, 13021, 1), std::runtime_error);
    EXPECT_TRUE(fs::is_directory(path_));
    fs::remove(path_);

    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    std::thread farEnd([this] {
        const int fd = ::open(path_.c_str(), O_WRONLY);  // waits for a reader
        const std::string state(SimulatorState::SIZE, '\0');
        if (fd >= 0 && ::write(fd, state.data(), state.size()) > 0) ::close(fd);
    });
    try {
        readStateFile(path_);
        ADD_FAILURE() << "a FIFO was read as a state file";
    } catch (const std::runtime_error& error) {
        // A wrong size is a std::runtime_error too; the text shows that the kind of file was the
        // reason.
        EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos)
            << error.what();
    }
    // Lets the far end go if it still waits for a reader.
    const int release = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    // The reader opened above stays open until the thread has ended, since writing to a FIFO
    // without a reader raises SIGPIPE.
    farEnd.join();
    ::close(release);
    EXPECT_EQ(fs::status(path_).type(), fs::file_type::fifo);
}

TEST_F(StateFileTest, ANewTransmitterIsMadeOnceAndThenKept) {
    const SimulatorState made = loadOrCreateStateFile(path_, 13023, 42);
    EXPECT_EQ(made.identity.deviceType(), 13023);
    EXPECT_EQ(readStateFile(path_), made);

    SimulatorState changed = made;
    changed.identity.setLastCalibrationLaboratory(12);
    writeStateFile(path_, changed);
    // Type 13021 and number 1 would make another transmitter; equality shows they go unused once
    // the file exists.
    EXPECT_EQ(loadOrCreateStateFile(path_, 13021, 1), changed);
}

TEST_F(StateFileTest, AnUnwritableFolderIsReported) {
    EXPECT_THROW(writeStateFile((folder_ / "no/such/folder/state.bin").string(), SimulatorState{}),
                 std::runtime_error);
}

}  // namespace
}  // namespace kaldra::sim
