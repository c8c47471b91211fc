// kaldra-cli capture end to end: the transmitter is kaldra-sim on a
// pseudo-terminal, the reference instrument a pseudo-terminal this test
// serves itself, answering each "SEND\r" with the dew point it is set to.
// A stability window of 3 s keeps each run to seconds; nothing here asserts
// a duration.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "cli_test_files.h"
#include "process_runner.h"
#include "records/records_store.h"
#include "tests/support/built_programs.h"
#include "tests/support/simulator_process.h"
#include "tests/support/test_folder.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

namespace fs = std::filesystem;
using testing::C_LOCALE;
using testing::contains;
using testing::runCli;

// The reference hygrometer: answers the query protocol with the dew point
// of the schedule for the time since its first question.
class FakeHygrometer {
public:
    // Dew point in degrees C for the seconds since the first question.
    using Schedule = double (*)(double seconds);

    explicit FakeHygrometer(Schedule schedule) : schedule_(schedule) {
        if (::openpty(&controller_, &terminal_, nullptr, nullptr, nullptr) != 0) return;
        termios settings{};
        ::tcgetattr(terminal_, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(terminal_, TCSANOW, &settings);
        path_ = ::ttyname(terminal_);
        server_ = std::thread([this] { serve(); });
    }
    ~FakeHygrometer() {
        stop_ = true;
        if (server_.joinable()) server_.join();
        ::close(controller_);
        ::close(terminal_);
    }

    const std::string& path() const { return path_; }
    int questions() const { return questions_; }

private:
    void serve() {
        std::string received;
        std::optional<std::chrono::steady_clock::time_point> firstQuestion;
        while (!stop_) {
            pollfd ready{controller_, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0 || !(ready.revents & POLLIN)) continue;
            char bytes[256];
            const ssize_t n = ::read(controller_, bytes, sizeof bytes);
            if (n <= 0) continue;
            received.append(bytes, static_cast<std::size_t>(n));
            for (std::size_t end; (end = received.find("SEND\r")) != std::string::npos;) {
                received.erase(0, end + 5);
                const auto now = std::chrono::steady_clock::now();
                if (!firstQuestion) firstQuestion = now;
                const double seconds = std::chrono::duration<double>(now - *firstQuestion).count();
                // A little noise, as a real instrument shows.
                const double dewPoint = schedule_(seconds) + (++questions_ % 2 ? 0.01 : -0.01);
                char line[64];
                const int length = std::snprintf(line, sizeof line, "Tdp= %.2f 'C\r\n", dewPoint);
                if (::write(controller_, line, static_cast<std::size_t>(length)) < 0) return;
            }
        }
    }

    Schedule schedule_;
    int controller_ = -1;
    int terminal_ = -1;  // held open, so the line stays up between openers
    std::string path_;
    std::thread server_;
    std::atomic<bool> stop_{false};
    std::atomic<int> questions_{0};
};

class CaptureCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef KALDRA_SIM
        GTEST_SKIP() << "kaldra-sim is not built on this platform";
#else
        folder_ = testing::freshTestFolder("kaldra-cli-capture");
        ASSERT_TRUE(simulator_.start(KALDRA_SIM, {"--state", path("state.bin")}))
            << simulator_.firstLine();
        // A stability window of 3 s with loose drifts: a steady reference
        // settles at once, the sensor's own drift does not matter.
        std::ofstream(path("settings.ini"))
            << "[Stability]\nMinutes=0.05\nDewPoint=1\nCapacitance=100\n";
#endif
    }
    void TearDown() override {
        simulator_.terminate();
        fs::remove_all(folder_);
    }

    std::string path(const std::string& name) const {
        return (folder_ / name).string();
    }

    testing::ProcessResult capture(const FakeHygrometer& hygrometer, const std::string& points,
                                   const std::string& timeoutMinutes) {
        return runCli({"capture", "--port", "sim:" + simulator_.terminal(), "--reference",
                       hygrometer.path(), "--points", points, "-o", path("table.txt"), "--settings",
                       path("settings.ini"), "--timeout-minutes", timeoutMinutes, "--records",
                       path("records.sqlite")},
                      {}, C_LOCALE);
    }

    std::string table() const {
        std::ifstream in(path("table.txt"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder_;
    testing::SimulatorProcess simulator_;
};

// Lines of the table file after the sensor ID, split into their cells.
std::vector<std::pair<double, double>> rows(const std::string& table) {
    std::vector<std::pair<double, double>> cells;
    std::size_t start = table.find("\r\n");
    while (start != std::string::npos && start + 2 < table.size()) {
        const std::size_t end = table.find("\r\n", start + 2);
        const std::string line = table.substr(start + 2, end - start - 2);
        const std::size_t tab = line.find('\t');
        cells.emplace_back(std::stod(line.substr(0, tab)), std::stod(line.substr(tab + 1)));
        start = end;
    }
    return cells;
}

TEST_F(CaptureCommandTest, TakesEachPointOnceTheReferenceHasSettledThere) {
    // Six seconds at -40 degrees, then at -20.
    FakeHygrometer hygrometer([](double s) { return s < 6 ? -40.0 : -20.0; });
    ASSERT_FALSE(hygrometer.path().empty());
    const auto result = capture(hygrometer, "-40,-20", "1");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto cells = rows(table());
    ASSERT_EQ(cells.size(), 2u) << table();
    EXPECT_NEAR(cells[0].first, -40.0, 0.02);
    EXPECT_NEAR(cells[1].first, -20.0, 0.02);
    // Whatever the simulated sensor reads, a capacitance of a real sensor.
    EXPECT_GT(cells[0].second, 1000.0);
    EXPECT_TRUE(contains(result.out, "row 1: -40.0")) << result.out;
    EXPECT_TRUE(contains(result.out, "row 2 standard deviation: 0.01")) << result.out;
    EXPECT_TRUE(contains(result.err, "point 2 of 2 (-20 °C): reference")) << result.err;
    // The calibration read for the sensor ID is in the records, as any read is.
    const RecordsStore store(RecordsLocation::fromText(QString::fromStdString(path("records.sqlite"))),
                             "kaldra", testStationAccess());
    const std::vector<CalibrationRecord> records = store.history();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, RecordKind::Read);
    EXPECT_TRUE(contains(result.err, "Recorded as record " + std::to_string(records[0].id)))
        << result.err;
}

TEST_F(CaptureCommandTest, APointThatNeverSettlesEndsTheRunKeepingTheRowsTaken) {
    FakeHygrometer hygrometer([](double) { return -40.0; });
    ASSERT_FALSE(hygrometer.path().empty());
    const auto result = capture(hygrometer, "-40,-20", "0.1");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.err, "kaldra-cli: point -20 °C did not settle within 0.1 minutes"))
        << result.err;
    const auto cells = rows(table());
    ASSERT_EQ(cells.size(), 1u) << table();
    EXPECT_NEAR(cells[0].first, -40.0, 0.02);
}

// The whole chain as a lab runs it, sped up: kaldra-sim's chamber steps from
// -40 to -20 degrees with a lag, its reference hygrometer reads the chamber,
// and the transmitter's capacitance follows the chamber through its sensor.
TEST_F(CaptureCommandTest, TakesThePlateausOfTheSimulatedChamber) {
#ifdef KALDRA_SIM
    // Long enough at -40 degrees for the link and the image read before it.
    std::ofstream(path("two.chamber")) << "-40 15\n-20 15\n";
    // 60 simulated minutes a real minute: the stability window of 3 s is
    // 3 chamber minutes, and the drift limits are those of 0.05 degrees C
    // and 0.1 % a chamber minute.
    std::ofstream(path("chamber.ini")) << "[Stability]\nMinutes=0.05\nDewPoint=3\nCapacitance=6\n";
    testing::SimulatorProcess chamber;
    ASSERT_TRUE(chamber.start(KALDRA_SIM, {"--chamber", path("two.chamber"), "--time-scale", "60",
                                           "--chamber-lag-minutes", "1", "--reference",
                                           path("reference")}))
        << chamber.firstLine();
    ASSERT_EQ(chamber.nextLine().rfind("REFERENCE ", 0), 0u);
    const auto result =
        runCli({"capture", "--port", "sim:" + chamber.terminal(), "--reference", path("reference"),
                "--points", "-40,-20", "-o", path("table.txt"), "--settings", path("chamber.ini"),
                "--timeout-minutes", "1"},
               {}, C_LOCALE);
    chamber.terminate();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const auto cells = rows(table());
    ASSERT_EQ(cells.size(), 2u) << table();
    EXPECT_NEAR(cells[0].first, -40.0, 0.1);
    EXPECT_NEAR(cells[1].first, -20.0, 0.1);
    EXPECT_LT(cells[0].second, cells[1].second);
#endif
}

TEST(CaptureCommandUsage, RefusesWhatCannotBeCaptured) {
    const std::vector<std::vector<std::string>> cases = {
        {"capture", "--reference", "/dev/null", "--points", "-40", "-o", "t.txt"},
        {"capture", "--port", "/dev/null", "--points", "-40", "-o", "t.txt"},
        {"capture", "--port", "/dev/null", "--reference", "/dev/null", "-o", "t.txt"},
        {"capture", "--port", "/dev/null", "--reference", "/dev/null", "--points", "-40"},
        {"capture", "--port", "/dev/null", "--reference", "/dev/null", "--points", "-40,,0", "-o",
         "t.txt"},
        {"capture", "--port", "/dev/null", "--reference", "/dev/null", "--points", "-40;0", "-o",
         "t.txt"},
        {"capture", "--port", "/dev/null", "--reference", "/dev/null", "--points", "-140", "-o",
         "t.txt"},
        {"capture", "--port", "/dev/null", "--reference", "/dev/null", "--points", "-40", "-o",
         "t.txt", "--timeout-minutes", "0"},
    };
    for (const auto& args : cases) {
        const auto result = runCli(args, {}, C_LOCALE);
        EXPECT_EQ(result.exitCode, 2) << args.size();
        EXPECT_TRUE(testing::isBadUsage(result.err, "capture")) << result.err;
    }
}

}  // namespace
}  // namespace kaldra
