// The kaldra-sim program on its pseudo-terminal, driven through the POSIX
// serial device the way the program drives a real Interface. Real time: the
// test waits for bytes with generous deadlines and asserts no durations.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "serial/posix_serial_device.h"
#include "transmitter/byte_order.h"

extern char** environ;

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

    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) ::close(output_);
        fs::remove_all(folder_);
    }

    void start(const std::vector<std::string>& arguments) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<std::string> words{KALDRA_SIM};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&pid_, KALDRA_SIM, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        output_ = pipeFds[0];
    }

    std::string firstLine() {
        std::string line;
        const auto deadline = Clock::now() + DEADLINE;
        while (Clock::now() < deadline) {
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            char c;
            if (::read(output_, &c, 1) != 1 || c == '\n') break;
            line.push_back(c);
        }
        return line;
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
    pid_t pid_ = -1;
    int output_ = -1;
    PosixSerialDevice device_;
};

TEST_F(SimProgramTest, AnswersTheHandshakeAndTheIdentityOnItsTerminal) {
    const fs::path state = folder_ / "state.bin";
    const fs::path link = folder_ / "port";
    start({"--state", state.string(), "--link", link.string()});

    const std::string line = firstLine();
    ASSERT_EQ(line.rfind("PTY ", 0), 0u) << line;
    const std::string terminal = line.substr(4);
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
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

}  // namespace
}  // namespace kaldra::sim
