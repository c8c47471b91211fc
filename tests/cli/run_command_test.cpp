// kaldra-cli run against a simulated station: kaldra-sim's transmitters in
// one chamber driven by its generator, read by its reference hygrometer, an
// hour a minute. A short procedure in real minutes keeps each run near a
// minute; nothing here asserts a duration.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "cli_test_files.h"
#include "login/login_check.h"
#include "login/login_table_file.h"
#include "process_runner.h"
#include "records/records_store.h"
#include "sim/state_file.h"
#include "tests/support/built_programs.h"
#include "tests/support/simulator_process.h"
#include "tests/support/test_folder.h"
#include "workflow/run_journal.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

namespace fs = std::filesystem;
using testing::contains;
using testing::PASSWORD;
using testing::runCli;

// Three points, settled over a window of three simulated minutes.
std::string procedure(const char* adjust) {
    // The adjust text goes in unchanged as the value of Adjust. Three points taken as found and as
    // left make the 6 plateaus both tests expect, and Minutes=0.05 is 3 real seconds, or 3
    // simulated minutes.
    return std::string("[Procedure]\nName=Three points\nAsFound=-10, 0, 10\nAdjust=") + adjust +
           "\n[Stability]\nMinutes=0.05\nDewPoint=3\nCapacitance=6\nSettleTimeoutMinutes=2\n";
}

constexpr const char* PROFILE =
    "[Reference]\nName=Chilled mirror\nSerial=R-1\nUncertainty=0.05\n"
    "[Conformity]\nTolerance=0.3\n";

// Gives each test a fresh folder and a simulated station. A test calls startStation first, since
// that writes the plan that runArguments names, then runs the program to its end and reads the
// outcome from the journal, the state files and the certificates folder.
class RunCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef KALDRA_SIM
        // Skipping here returns from SetUp and keeps the test body from running, but TearDown
        // still follows.
        GTEST_SKIP() << "no simulator in this build";
#endif
        folder_ = testing::freshTestFolder("kaldra-cli-run");
        fs::create_directories(path("certificates"));
        // Stored under 7, the laboratory each run names with --lab.
        writeCheckValue(path("logins.ini"), 7, passwordSum(PASSWORD));
    }
    void TearDown() override {
        // There is no simulator if the test was skipped or ended before startStation made one.
        if (simulator_) simulator_->terminate();
        fs::remove_all(folder_);
    }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    std::string file(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is returned and put on a command line.
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

    // The station: one transmitter for each bias, a generator and a reference.
    void startStation(const std::vector<double>& biases) {
#ifdef KALDRA_SIM
        std::vector<std::string> arguments;
        std::string plan;
        for (std::size_t i = 0; i < biases.size(); ++i) {
            const std::string name = "t" + std::to_string(i + 1);
            arguments.insert(arguments.end(),
                             {"--transmitter", "link=" + path(name) + ",state=" + path(name + ".bin") +
                                                   ",bias=" + std::to_string(biases[i])});
            plan += path(name) + "\n";
        }
        arguments.insert(arguments.end(), {"--generator", path("generator"), "--reference",
                                           path("reference"), "--time-scale", "60"});
        simulator_ = std::make_unique<testing::SimulatorProcess>();
        ASSERT_TRUE(simulator_->start(KALDRA_SIM, arguments));
        // One line for each transmitter and one more, so three for two biases.
        for (std::size_t i = 0; i < biases.size() + 1; ++i) simulator_->nextLine();
        file("plan.txt", plan);
#endif
    }

    // Also writes procedure.ini, so the file always matches the adjust value passed. A resumed run
    // does not use this list and must give --lab itself.
    std::vector<std::string> runArguments(const char* adjust) {
        return {"run", file("procedure.ini", procedure(adjust)), "--plan", path("plan.txt"),
                "--lab", "7"};
    }
    std::vector<std::string> commonArguments() {
        return {"--login-table", path("logins.ini"), "--records", path("records.sqlite"),
                "--generator", path("generator"), "--reference", path("reference"),
                "--certificates", path("certificates"), "--profile", file("lab.ini", PROFILE),
                "--settings", path("no-settings.ini")};
    }
    // Appends the common options, sends the password and returns when the program has ended. A
    // test that must kill the program midway cannot use it and drives a QProcess itself.
    testing::ProcessResult run(std::vector<std::string> arguments) {
        const std::vector<std::string> common = commonArguments();
        arguments.insert(arguments.end(), common.begin(), common.end());
        return runCli(arguments, std::string(PASSWORD) + "\n", testing::C_LOCALE);
    }

    // Rebuilds the run's state from its stored entries, and also expects the records to verify, so
    // each test that reads the journal checks their integrity too. Run 1 is the first in a fresh
    // records file.
    RunState journal(std::int64_t run = 1) const {
        RecordsStore store(RecordsLocation::fromText(QString::fromStdString(path("records.sqlite"))),
                           "test", testStationAccess());
        EXPECT_TRUE(store.verifyRecords().intact());
        return runStateFrom(store.runEntries(run));
    }

    // The directory is listed in no particular order, so callers may count the files or check
    // each, but not match them to places.
    std::vector<fs::path> certificates() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(path("certificates")))
            files.push_back(entry.path());
        return files;
    }

    fs::path folder_;
    std::unique_ptr<testing::SimulatorProcess> simulator_;
};

TEST_F(RunCommandTest, AdjustsOnlyWhatIsOutOfToleranceAndCertifiesEveryPlace) {
    startStation({0.9, 0.0});
    // Taken before the run, as the image that t2 must still hold afterwards.
    const std::optional<sim::SimulatorState> unbiasedBefore = sim::readStateFile(path("t2.bin"));
    ASSERT_TRUE(unbiasedBefore);

    const testing::ProcessResult result = run(runArguments("when-out-of-tolerance"));

    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, path("t1") + ": serial number")) << result.out;
    const RunState state = journal();
    EXPECT_TRUE(state.ended);
    // Three points in two passes; the as-left pass is taken although only one of the two
    // transmitters is adjusted.
    EXPECT_EQ(state.plateaus.size(), 6u);
    // Stops the test here if a decision is missing, because the lines below dereference both.
    ASSERT_TRUE(state.decisionOf(0) && state.decisionOf(1));
    EXPECT_TRUE(state.decisionOf(0)->adjust);
    EXPECT_TRUE(state.writeOf(0) && state.writeOf(0)->verified);
    EXPECT_FALSE(state.decisionOf(1)->adjust);
    EXPECT_FALSE(state.writeOf(1));
    // Compares the simulator's own image, so a write that the journal failed to mention would show
    // as well.
    EXPECT_EQ(sim::readStateFile(path("t2.bin"))->image, unbiasedBefore->image);
    const std::vector<fs::path> files = certificates();
    ASSERT_EQ(files.size(), 2u);
    for (const fs::path& certificate : files) {
        const testing::ProcessResult verified =
            runCli({"verify-certificate", certificate.string(), "--records", path("records.sqlite")});
        EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    }
}

// Killed in the middle (mostly during its writes), the run goes on from its
// journal: no plateau is taken twice, and each transmitter ends adjusted.
TEST_F(RunCommandTest, AKilledRunResumesFromItsJournal) {
    startStation({0.7, 1.1});
    QProcess killed;
    QStringList arguments;
    std::vector<std::string> words = runArguments("always");
    const std::vector<std::string> common = commonArguments();
    words.insert(words.end(), common.begin(), common.end());
    for (const std::string& word : words) arguments << QString::fromStdString(word);
    killed.start(KALDRA_CLI, arguments);
    ASSERT_TRUE(killed.waitForStarted());
    killed.write((std::string(PASSWORD) + "\n").c_str());
    killed.closeWriteChannel();
    // Until the as-found pass is over and the writes are under way.
    std::string said;
    // Gives up after 1000 waits of at most 200 ms, about 200 seconds, so a run that never reaches
    // its writes fails at the assertion below and does not hang.
    for (int waited = 0; waited < 1000 && !contains(said, "writing"); ++waited) {
        killed.waitForReadyRead(200);
        said += killed.readAllStandardOutput().toStdString();
    }
    ASSERT_TRUE(contains(said, "writing")) << said;
    // Lets the writes get some way past their announcement before the kill.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    killed.kill();
    // The killed process must be gone before the next one opens the same records and links.
    killed.waitForFinished();

    const testing::ProcessResult resumed = run({"run", "--resume", "1", "--lab", "7"});

    ASSERT_EQ(resumed.exitCode, 0) << resumed.out << resumed.err;
    const RunState state = journal();
    EXPECT_TRUE(state.ended);
    // Six over both processes together: a plateau repeated after the resume would make more, a
    // lost one fewer.
    EXPECT_EQ(state.plateaus.size(), 6u);
    EXPECT_TRUE(state.failures.empty());
    for (int place = 0; place < 2; ++place) {
        ASSERT_TRUE(state.writeOf(place));
        EXPECT_TRUE(state.writeOf(place)->verified);
        EXPECT_TRUE(state.certificateOf(place));
    }
    // One for each transmitter; the interruption must neither lose a certificate nor issue a
    // second.
    EXPECT_EQ(certificates().size(), 2u);
}

}  // namespace
}  // namespace kaldra
