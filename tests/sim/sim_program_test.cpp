// The kaldra-sim program on its pseudo-terminal, driven through the POSIX
// serial device the way the program drives a real Interface. Real time: the
// test waits for bytes with generous deadlines and asserts no durations.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "serial/posix_serial_device.h"
#include "tests/support/simulator_process.h"
#include "transmitter/byte_order.h"
#include "transmitter/identity_record.h"

namespace kaldra::sim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr auto DEADLINE = std::chrono::seconds(10);

class SimProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("kaldra-sim-program-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }

    void TearDown() override { fs::remove_all(folder_); }

    void start(const std::vector<std::string>& arguments) {
        simulator_.start(KALDRA_SIM, arguments);
    }

    Bytes exchange(const Bytes& sent, std::size_t expected) {
        device_.purgeInput();
        EXPECT_EQ(device_.write(sent.data(), sent.size()), static_cast<long>(sent.size()));
        const auto deadline = Clock::now() + DEADLINE;
        while (device_.bytesWaiting() < expected && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Bytes reply(device_.bytesWaiting());
        reply.resize(
            static_cast<std::size_t>(std::max(0L, device_.read(reply.data(), reply.size()))));
        return reply;
    }

    Bytes stateFileBytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path folder_;
    testing::SimulatorProcess simulator_;
    PosixSerialDevice device_;
};

TEST_F(SimProgramTest, AnswersTheHandshakeAndTheIdentityOnItsTerminal) {
    // Paths are bytes: names in ISO 8859-1 are used as they are.
    const fs::path state = folder_ / "state-\xE9.bin";
    const fs::path link = folder_ / "port-\xE9";
    start({"--state", state.string(), "--link", link.string()});

    const std::string terminal = simulator_.terminal();
    ASSERT_FALSE(terminal.empty()) << simulator_.firstLine();
    EXPECT_EQ(fs::read_symlink(link), terminal);
    EXPECT_EQ(fs::file_size(state), 640u);

    ASSERT_TRUE(device_.open(link.string()));
    ASSERT_TRUE(device_.configureLine());
    EXPECT_EQ(exchange({'?'}, 1), (Bytes{'$'}));
    EXPECT_EQ(exchange({'#'}, 1), (Bytes{'@'}));

    const Bytes identity = exchange({0x00, 0x21, 0x54}, 128);
    ASSERT_EQ(identity.size(), 128u);
    EXPECT_EQ(identity[64], 0xDD);
    EXPECT_EQ(identity[65], 0x32);  // 13021, little-endian

    // A completed identity write reaches the state file.
    Bytes write = {0x00, 0x21, 0x66};
    for (std::uint8_t i = 0; i < 64; ++i) write.push_back(static_cast<std::uint8_t>(i ^ 0x21));
    exchange(write, 0);
    const auto deadline = Clock::now() + DEADLINE;
    while (!std::equal(write.begin() + 3, write.end(), stateFileBytes(state).begin()) &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(std::equal(write.begin() + 3, write.end(), stateFileBytes(state).begin()));

    device_.close();
    const int status = simulator_.terminate();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(SimProgramTest, AWriteCutOffHalfWayKeepsWhatArrivedInTheStateFile) {
    const fs::path state = folder_ / "state.bin";
    start({"--state", state.string()});
    ASSERT_FALSE(simulator_.terminal().empty()) << simulator_.firstLine();
    const Bytes before = stateFileBytes(state);
    ASSERT_EQ(before.size(), 640u);

    // The first 100 of the 512 image bytes, then the line goes quiet.
    ASSERT_TRUE(device_.open(simulator_.terminal()));
    ASSERT_TRUE(device_.configureLine());
    Bytes write = {0x00, 0x21, 0x73};
    for (int i = 0; i < 100; ++i) write.push_back(static_cast<std::uint8_t>(0xA0 ^ i));
    exchange(write, 0);
    constexpr std::size_t IMAGE_IN_FILE = 128;
    auto arrived = [&](const Bytes& file) {
        return file.size() == 640u &&
               std::equal(write.begin() + 3, write.end(), file.begin() + IMAGE_IN_FILE);
    };
    const auto deadline = Clock::now() + DEADLINE;
    while (!arrived(stateFileBytes(state)) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    device_.close();
    simulator_.terminate();

    const Bytes after = stateFileBytes(state);
    ASSERT_TRUE(arrived(after));
    // The identity and the rest of the image are as they were.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + IMAGE_IN_FILE, after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + IMAGE_IN_FILE + 100, before.end(),
                           after.begin() + IMAGE_IN_FILE + 100));
}

// SIGUSR1 plugs the other transmitter into the Interface, and the next one
// plugs the first back in. A signal is taken before any byte that follows it.
TEST_F(SimProgramTest, SigusrOneSwapsTheTransmitterAndEachKeepsItsOwnStateFile) {
    const fs::path first = folder_ / "first.bin";
    const fs::path second = folder_ / "second.bin";
    start({"--state", first.string(), "--serial", "1001", "--swap-state", second.string()});
    ASSERT_FALSE(simulator_.terminal().empty()) << simulator_.firstLine();
    ASSERT_TRUE(device_.open(simulator_.terminal()));
    ASSERT_TRUE(device_.configureLine());
    const auto serialNumber = [&] {
        const Bytes identity = exchange({0x00, 0x21, 0x54}, IdentityRecord::SIZE);
        return identity.size() == IdentityRecord::SIZE ? le::readI32(identity.data(), 66) : -1;
    };

    EXPECT_EQ(serialNumber(), 1001);
    simulator_.signal(SIGUSR1);
    EXPECT_EQ(serialNumber(), 1002);

    // An identity write while the second is plugged in reaches its file only.
    const Bytes firstBefore = stateFileBytes(first);
    Bytes write = {0x00, 0x21, 0x66};
    for (std::uint8_t i = 0; i < 64; ++i) write.push_back(static_cast<std::uint8_t>(i ^ 0x5A));
    exchange(write, 0);
    const auto written = [&] {
        const Bytes file = stateFileBytes(second);
        return file.size() == 640u && std::equal(write.begin() + 3, write.end(), file.begin());
    };
    const auto deadline = Clock::now() + DEADLINE;
    while (!written() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(written());
    EXPECT_EQ(stateFileBytes(first), firstBefore);

    simulator_.signal(SIGUSR1);
    EXPECT_EQ(serialNumber(), 1001);
    device_.close();
    const int status = simulator_.terminate();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace kaldra::sim
