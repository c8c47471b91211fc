// The kaldra-sim program on its pseudo-terminal, driven through the POSIX
// serial device the way the program drives a real Interface. Real time: the
// test waits for bytes with generous deadlines and asserts no durations.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/posix_serial_device.h"
#include "sim/chamber_readings.h"
#include "sim/plausible_transmitter.h"
#include "sim/reference_hygrometer.h"
#include "tests/support/built_programs.h"
#include "tests/support/simulator_process.h"
#include "transmitter/byte_order.h"
#include "transmitter/identity_record.h"
#include "transmitter/measurement_reply.h"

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

// An instrument's terminal (the reference hygrometer's, the humidity
// generator's), opened as a program opens it: no controlling terminal, raw
// bytes.
class InstrumentPort {
public:
    explicit InstrumentPort(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        termios settings{};
        if (fd_ < 0 || ::tcgetattr(fd_, &settings) != 0) return;
        ::cfmakeraw(&settings);
        ::tcsetattr(fd_, TCSANOW, &settings);
    }
    ~InstrumentPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    InstrumentPort(const InstrumentPort&) = delete;
    InstrumentPort& operator=(const InstrumentPort&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    void send(const std::string& text) {
        EXPECT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The next line, its CR LF included; empty when none came in time.
    std::string line() {
        const auto deadline = Clock::now() + DEADLINE;
        while (pending_.find('\n') == std::string::npos && Clock::now() < deadline) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            char chunk[64];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0) pending_.append(chunk, static_cast<std::size_t>(n));
        }
        const std::size_t end = pending_.find('\n');
        if (end == std::string::npos) return {};
        const std::string line = pending_.substr(0, end + 1);
        pending_.erase(0, end + 1);
        return line;
    }

private:
    int fd_;
    std::string pending_;
};

// The dew point of a reference line, or nothing when the line is not one
// exactly as the instrument writes it: "Tdp= -40.12 'C", CR LF.
std::optional<double> referenceReading(const std::string& line) {
    const std::string prefix = "Tdp= ";
    if (!line.starts_with(prefix)) return std::nullopt;
    double value = 0;
    const auto [end, error] =
        std::from_chars(line.data() + prefix.size(), line.data() + line.size(), value);
    if (error != std::errc() || hygrometerLine(value) != line) return std::nullopt;
    return value;
}

// From 20 degC for 12 simulated minutes down to -30 degC, which then holds.
// At 600 simulated minutes a real one that is 1.2 s of real time, and with a
// lag of 0.1 minutes the chamber has settled a tenth of a second later.
constexpr const char* STEP_DOWN = "20 12\n-30 1\n";
constexpr double SETTLED_C = -30.0;
// Five standard deviations of the reference's noise.
constexpr double REFERENCE_TOLERANCE_C = 0.1;

class SimReferenceTest : public SimProgramTest {
protected:
    // Starts the simulator in the stepping chamber with the reference
    // hygrometer speaking the protocol; returns the reference's link.
    fs::path startInChamber(const std::string& protocol) {
        const fs::path schedule = folder_ / "step-down.chamber";
        std::ofstream(schedule) << STEP_DOWN;
        const fs::path link = folder_ / "reference";
        start({"--chamber", schedule.string(), "--chamber-lag-minutes", "0.1", "--time-scale",
               "600", "--reference", link.string(), "--reference-protocol", protocol});
        EXPECT_FALSE(simulator_.terminal().empty()) << simulator_.firstLine();
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        EXPECT_EQ(simulator_.nextLine(), "REFERENCE " + fs::read_symlink(link).string());
        return link;
    }

    void stopAndCheckTheLinkIsGone(const fs::path& link) {
        const int status = simulator_.terminate();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    }
};

TEST_F(SimReferenceTest, AnsweredQueriesFollowTheChamberAsTheTransmitterDoes) {
    const fs::path link = startInChamber("query");
    InstrumentPort port(link.string());
    ASSERT_TRUE(port.isOpen());

    // Every answer has the instrument's format and a dew point the chamber
    // passes through; soon they read the settled chamber.
    std::optional<double> reading;
    const auto deadline = Clock::now() + DEADLINE;
    while (Clock::now() < deadline &&
           !(reading && std::abs(*reading - SETTLED_C) < REFERENCE_TOLERANCE_C)) {
        port.send("SEND\r");
        const std::string line = port.line();
        reading = referenceReading(line);
        ASSERT_TRUE(reading) << "\"" << line << "\"";
        EXPECT_GE(*reading, SETTLED_C - REFERENCE_TOLERANCE_C);
        EXPECT_LE(*reading, 20.0 + REFERENCE_TOLERANCE_C);
    }
    EXPECT_NEAR(*reading, SETTLED_C, REFERENCE_TOLERANCE_C);

    // The transmitter sits in the same chamber, its sensor 0.8 degC high.
    ASSERT_TRUE(device_.open(simulator_.terminal()));
    ASSERT_TRUE(device_.configureLine());
    const Bytes reply = exchange({0x00, 0x21, 'A'}, MeasurementReply::SIZE);
    ASSERT_EQ(reply.size(), MeasurementReply::SIZE);
    const std::int32_t capacitance = le::readI32(reply.data(), MeasurementReply::CAPACITANCE_PF);
    EXPECT_GT(capacitance, sensorCapacitancePf(SETTLED_C + 0.7));
    EXPECT_LT(capacitance, sensorCapacitancePf(SETTLED_C + 0.9));
    device_.close();
    stopAndCheckTheLinkIsGone(link);
}

// The lines of the first two seconds (20 degC) go out while nobody has the
// port open; a program that opens it finds none of them waiting.
TEST_F(SimReferenceTest, AStreamNobodyListensToLeavesNoBacklog) {
    const fs::path link = startInChamber("stream");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    InstrumentPort port(link.string());
    ASSERT_TRUE(port.isOpen());
    std::string line = port.line();
    // The port may open in the middle of a line; the rest of it is no reading.
    if (!referenceReading(line)) line = port.line();
    const std::optional<double> reading = referenceReading(line);
    ASSERT_TRUE(reading) << "\"" << line << "\"";
    EXPECT_NEAR(*reading, SETTLED_C, REFERENCE_TOLERANCE_C);
    stopAndCheckTheLinkIsGone(link);
}

// The dew point of a generator's answer "DP=-19.87" CR LF, or nothing when
// the answer is not one.
std::optional<double> generatorReading(const std::string& line) {
    const std::string prefix = "DP=";
    if (!line.starts_with(prefix) || !line.ends_with("\r\n")) return std::nullopt;
    double value = 0;
    const char* end = line.data() + line.size() - 2;
    const auto [stop, error] = std::from_chars(line.data() + prefix.size(), end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// Two transmitters and a humidity generator, each on its own terminal, in
// a chamber that the generator sends from 10 degC to -30 degC. At 600
// simulated minutes a real one and a lag of 0.01 minutes it gets there in a
// few hundredths of a second.
class SimStationTest : public SimProgramTest {
protected:
    static constexpr double SET_POINT_C = -30.0;

    std::string nextTerminal() {
        const std::string line = simulator_.nextLine();
        EXPECT_TRUE(line.starts_with("PTY ")) << line;
        return line.starts_with("PTY ") ? line.substr(4) : std::string();
    }

    // The transmitter on the terminal: its serial number and what its
    // sensor shows.
    std::pair<std::int32_t, std::int32_t> serialNumberAndCapacitance(const std::string& terminal) {
        EXPECT_TRUE(device_.open(terminal)) << terminal;
        EXPECT_TRUE(device_.configureLine());
        const Bytes identity = exchange({0x00, 0x21, 0x54}, IdentityRecord::SIZE);
        const Bytes measured = exchange({0x00, 0x21, 'A'}, MeasurementReply::SIZE);
        device_.close();
        if (identity.size() != IdentityRecord::SIZE || measured.size() != MeasurementReply::SIZE)
            return {-1, -1};
        return {le::readI32(identity.data(), 66),
                le::readI32(measured.data(), MeasurementReply::CAPACITANCE_PF)};
    }
};

TEST_F(SimStationTest, EachTransmitterAndTheGeneratorAnswerOnTheirOwnTerminals) {
    const fs::path firstState = folder_ / "first.bin";
    const fs::path secondLink = folder_ / "second";
    const fs::path generatorLink = folder_ / "generator";
    start({"--transmitter", "serial=501,state=" + firstState.string(), "--transmitter",
           "serial=502,bias=2,spread=3,link=" + secondLink.string(), "--generator",
           generatorLink.string(), "--time-scale", "600", "--chamber-lag-minutes", "0.01"});
    const std::string firstTerminal = simulator_.terminal();
    ASSERT_FALSE(firstTerminal.empty()) << simulator_.firstLine();
    const std::string secondTerminal = nextTerminal();
    ASSERT_FALSE(secondTerminal.empty());
    EXPECT_NE(secondTerminal, firstTerminal);
    EXPECT_EQ(fs::read_symlink(secondLink), secondTerminal);
    EXPECT_EQ(simulator_.nextLine(), "GENERATOR " + fs::read_symlink(generatorLink).string());
    EXPECT_EQ(fs::file_size(firstState), 640u);

    InstrumentPort generator(generatorLink.string());
    ASSERT_TRUE(generator.isOpen());
    generator.send("DPSET -30.00\r\n");
    EXPECT_EQ(generator.line(), "OK\r\n");
    generator.send("SP?\r");
    EXPECT_EQ(generator.line(), "SP=-30.00\r\n");
    // On its way down from 10 degC, and soon there.
    std::optional<double> reading;
    const auto deadline = Clock::now() + DEADLINE;
    while (Clock::now() < deadline && reading != SET_POINT_C) {
        generator.send("DP?\r");
        const std::string line = generator.line();
        reading = generatorReading(line);
        ASSERT_TRUE(reading) << "\"" << line << "\"";
        EXPECT_GE(*reading, SET_POINT_C);
        EXPECT_LE(*reading, IDLE_CHAMBER_DEW_POINT_C);
    }
    EXPECT_EQ(reading, SET_POINT_C);

    // Both sit in the chamber: the first with the default bias, the second
    // 2 degC high with a sensor 3 percent above the nominal one.
    const auto [firstSerial, firstPf] = serialNumberAndCapacitance(firstTerminal);
    EXPECT_EQ(firstSerial, 501);
    EXPECT_GT(firstPf, sensorCapacitancePf(SET_POINT_C + 0.7));
    EXPECT_LT(firstPf, sensorCapacitancePf(SET_POINT_C + 0.9));
    const auto [secondSerial, secondPf] = serialNumberAndCapacitance(secondTerminal);
    EXPECT_EQ(secondSerial, 502);
    EXPECT_GT(secondPf, sensorCapacitancePf(SET_POINT_C + 1.9, 3));
    EXPECT_LT(secondPf, sensorCapacitancePf(SET_POINT_C + 2.1, 3));

    const int status = simulator_.terminate();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(fs::symlink_status(secondLink)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(generatorLink)));
}

TEST_F(SimProgramTest, ABadChamberScheduleIsRefusedAtStart) {
    const fs::path schedule = folder_ / "bad.chamber";
    std::ofstream(schedule) << "-40 10\n-20 ten\n";
    EXPECT_FALSE(simulator_.start(KALDRA_SIM, {"--chamber", schedule.string()}));
    const int status = simulator_.terminate();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

}  // namespace
}  // namespace kaldra::sim
