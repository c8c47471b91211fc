// kaldra-cli write-batch and identify --all: three kaldra-sim transmitters on
// pseudo-terminals, written at once after one login, in real time (one write
// takes about 20 s; the three together about as long). Nothing here asserts
// a duration.

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "calibration/calibration_file.h"
#include "calibration/calibration_model.h"
#include "calibration/calibration_table.h"
#include "cli_test_files.h"
#include "login/login_check.h"
#include "login/login_table_file.h"
#include "process_runner.h"
#include "records/records_store.h"
#include "sim/state_file.h"
#include "tests/support/built_programs.h"
#include "tests/support/simulator_process.h"
#include "tests/support/test_folder.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

namespace fs = std::filesystem;
using testing::C_LOCALE;
using testing::contains;
using testing::NO_SUCH_PORT;
using testing::PASSWORD;
using testing::runCli;

// The shared dew points of the station, and each transmitter's own
// capacitances: the five-point table shifted by `offset` pF.
std::string tableOf(int offset) {
    // The same offset goes on each capacitance, so the rows keep their order and spacing: with 37
    // the first becomes 12077 and the last 35827, while the dew points stay as they are.
    const std::pair<const char*, int> rows[] = {
        {"-60.0", 12040}, {"-40.0", 13518}, {"-20.0", 15873}, {"0.0", 22460}, {"20.0", 35790}};
    std::string text = "K40217\r\n";
    for (const auto& [dewPoint, capacitance] : rows)
        text += std::string(dewPoint) + '\t' + std::to_string(capacitance + offset) + "\r\n";
    return text;
}

// Keeps what a test writes in one folder of its own and ends the simulators it started. The
// helpers build on path(), so the plan, the tables, the login table, the state files and the
// records store lie side by side.
class StationCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = testing::freshTestFolder("kaldra-cli-station"); }
    // The simulators are ended first, because their state files lie in the folder that is then
    // removed.
    void TearDown() override {
        for (auto& simulator : simulators_) simulator->terminate();
        fs::remove_all(folder_);
    }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    // Binary mode keeps the CR LF of the tables as written. The temporary stream closes at the end
    // of its statement, so the bytes are in the file before the path is returned, and the call can
    // stand directly as an argument of writeBatch. An existing file of that name is replaced.
    std::string file(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    // The check value is stored for laboratory 7, which must agree with the --lab 7 and the
    // password that writeBatch passes.
    std::string loginTable() const {
        writeCheckValue(path("logins.ini"), 7, passwordSum(PASSWORD));
        return path("logins.ini");
    }
    // Gives the path only and creates nothing; the faulty-plan test relies on this when it checks
    // that no store exists.
    std::string records() const { return path("records.sqlite"); }

    // A transmitter with its own serial number behind its own Interface;
    // its port entry.
    std::string startTransmitter(int number, const std::vector<std::string>& faults = {}) {
#ifndef KALDRA_SIM
        // Lets the fixture compile without the simulator; the tests that call this skip themselves
        // first.
        return {};
#else
        // The number fixes both the state file and the serial number: 2 gives state2.bin and
        // 3000002.
        std::vector<std::string> arguments{"--state", statePath(number), "--serial",
                                           std::to_string(3000000 + number)};
        arguments.insert(arguments.end(), faults.begin(), faults.end());
        // Stored before it is started, so TearDown reaches it even when the start fails.
        simulators_.push_back(std::make_unique<testing::SimulatorProcess>());
        EXPECT_TRUE(simulators_.back()->start(KALDRA_SIM, arguments));
        return "sim:" + simulators_.back()->terminal();
#endif
    }
    std::string statePath(int number) const { return path("state" + std::to_string(number) + ".bin"); }

    // The password goes in on standard input, ended by a newline. loginTable() runs while the
    // arguments are built, so the login table is on disk before the program starts.
    testing::ProcessResult writeBatch(const std::string& plan) {
        return runCli({"write-batch", plan, "--lab", "7", "--login-table", loginTable(),
                       "--records", records()},
                      std::string(PASSWORD) + "\n", C_LOCALE);
    }

    fs::path folder_;
    std::vector<std::unique_ptr<testing::SimulatorProcess>> simulators_;
};

// The image a write of `tableText` must leave on a transmitter that held
// `before`.
CalibrationImage modelOf(const std::string& tableText, const CalibrationImage& before) {
    // The separator must be the point that tableOf writes in its dew points.
    CalibrationTable table('.');
    std::string sensorId;
    loadCalibrationText(tableText, table, sensorId);
    // The model is built into a copy of the earlier image, so whatever the build leaves alone
    // keeps the transmitter's own values.
    CalibrationImage image = before;
    EXPECT_TRUE(buildCalibrationModel(table, sensorId, image));
    return image;
}

// Runs identify and then one batch over three transmitters, the second of which has a read-back
// fault, and compares the printed lines, the records and the state files with each other.
TEST_F(StationCommandsTest, EveryTransmitterGetsItsOwnTableAndOneFailureStopsNoOther) {
#ifndef KALDRA_SIM
    GTEST_SKIP() << "kaldra-sim is not built on this platform";
#endif
    // A braced list is evaluated from left to right, so ports[i] belongs to transmitter i + 1 and
    // to serial number 3000001 + i.
    const std::string ports[] = {startTransmitter(1), startTransmitter(2, {"--fault", "corrupt-readback"}),
                                 startTransmitter(3)};
    std::string plan = "# station 1\n";
    std::vector<sim::SimulatorState> before;
    for (int i = 0; i < 3; ++i) {
        // The plan names each table without a folder; the table files lie beside the plan.
        plan += ports[i] + '\t' + "table" + std::to_string(i + 1) + ".txt\n";
        // The offsets are 0, 37 and 74, so tables that changed places between transmitters would
        // show up in the image comparison below.
        file("table" + std::to_string(i + 1) + ".txt", tableOf(i * 37));
        // Has to be read before the batch, since a verified write changes the image in this file.
        before.push_back(sim::readStateFile(statePath(i + 1)).value());
    }

    // The port that does not exist must not turn the result into a failure as long as others
    // answer.
    const auto listed = runCli({"identify", "--all", ports[0], ports[1], ports[2], NO_SUCH_PORT});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(contains(listed.out, ports[i] + ": Orvix-7 (r5), serial number " +
                                             std::to_string(3000001 + i)))
            << listed.out;
    EXPECT_FALSE(contains(listed.out, NO_SUCH_PORT)) << listed.out;

    // One failure among the three is enough for exit code 1, although the other two are verified.
    const auto written = writeBatch(file("plan.txt", plan));
    EXPECT_EQ(written.exitCode, 1) << written.err;

    RecordsStore store(RecordsLocation::fromText(QString::fromStdString(records())), "test", testStationAccess());
    // Three writes, but a single login for the whole batch.
    EXPECT_EQ(store.loginAttempts().size(), 1u);
    // Keyed by serial number, because transmitters written at once need not be recorded in the
    // order of the plan.
    std::map<std::int32_t, CalibrationRecord> bySerial;
    for (const CalibrationRecord& record : store.history()) bySerial[record.serialNumber] = record;
    // Stops here if a record is absent; operator[] below would otherwise quietly insert an empty
    // one.
    ASSERT_EQ(bySerial.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        const CalibrationRecord& record = bySerial[3000001 + i];
        const bool failing = i == 1;
        EXPECT_EQ(record.outcome, failing ? WriteOutcome::ImageMismatch : WriteOutcome::Verified);
        // The record number printed for a port must be the one under which the store holds that
        // transmitter's record.
        EXPECT_TRUE(contains(written.out, ports[i] + ": serial number " +
                                              std::to_string(3000001 + i) + ", record " +
                                              std::to_string(record.id) + ", " +
                                              (failing ? "Verification failed!"
                                                       : "Verification O.K.")))
            << written.out;
        const CalibrationImage expected = modelOf(tableOf(i * 37), before[i].image);
        // Checked for the failed write too: its record must still hold the image that was meant
        // for it.
        EXPECT_EQ(record.sentImage, expected);
        if (!failing) {
            EXPECT_EQ(sim::readStateFile(statePath(i + 1)).value().image, expected);
        }
    }
    // The failed one is offered its way back.
    EXPECT_TRUE(contains(written.err, "kaldra-cli restore " + std::to_string(bySerial[3000002].id) +
                                          " --lab 7 --port " + ports[1]))
        << written.err;
}

// A store that takes the record but not, at the end of the write, its
// outcome (after the minute of tries): the outcome waits in the station's
// journal, and the batch says so for that transmitter, as a single write
// does, instead of claiming that the store holds it. The next program that
// opens the store takes the outcome in.
TEST_F(StationCommandsTest, AnOutcomeLeftInTheJournalIsNamedNotClaimedRecorded) {
#ifndef KALDRA_SIM
    GTEST_SKIP() << "kaldra-sim is not built on this platform";
#endif
    { RecordsStore made(RecordsLocation::fromText(QString::fromStdString(records())), "test"); }
    // Runs one SQL statement on the store through a connection of its own, beside RecordsStore.
    // The inner block matters: the database and query objects must be gone before removeDatabase,
    // or Qt reports the connection as still in use.
    const auto refuseOutcomes = [this](const char* statement) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "behind");
            db.setDatabaseName(QString::fromStdString(records()));
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            EXPECT_TRUE(query.exec(statement)) << query.lastError().text().toStdString();
        }
        QSqlDatabase::removeDatabase("behind");
    };
    // The trigger aborts inserts into write_outcomes alone, so the record itself is still
    // accepted. The table must exist already, which is why a store was opened and closed above.
    refuseOutcomes(
        "CREATE TRIGGER refuse_outcomes BEFORE INSERT ON write_outcomes "
        "BEGIN SELECT RAISE(ABORT, 'outcomes refused'); END");
    const std::string port = startTransmitter(1);
    file("table1.txt", tableOf(0));

    const auto written = writeBatch(file("plan.txt", port + "\ttable1.txt\n"));
    EXPECT_EQ(written.exitCode, 0) << written.err;  // verified, and its outcome kept
    EXPECT_TRUE(
        contains(written.out, port + ": serial number 3000001, record 1, Verification O.K."))
        << written.out;
    EXPECT_TRUE(contains(written.err, "  The outcome of the write (verified) is kept in "))
        << written.err;
    EXPECT_TRUE(contains(written.err, "; the outcome of the write on " + port + " is not in it"))
        << written.err;
    // The store's path followed directly by a full stop would be the plain claim that everything
    // is recorded there.
    EXPECT_FALSE(contains(written.err, records() + ".\n")) << written.err;

    // The trigger has to go before the next program opens the store, or the waiting outcome would
    // be refused again.
    refuseOutcomes("DROP TRIGGER refuse_outcomes");
    // This run is the next program to open the store; its own exit code must not suffer from the
    // outcome left waiting.
    const auto listed = runCli({"history", "--records", records()});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    RecordsStore store(RecordsLocation::fromText(QString::fromStdString(records())), "test");
    EXPECT_EQ(store.record(1)->outcome, WriteOutcome::Verified);
}

// A plan that cannot be carried out whole stops before the password is asked
// for or a port is opened.
TEST_F(StationCommandsTest, AFaultyPlanStopsTheBatchBeforeAnythingIsSent) {
    file("good.txt", tableOf(0));
    // Well formed but with two rows only, which is too few for a model.
    file("short.txt", "K40217\r\n-60.0\t12040\r\n-40.0\t13518\r\n");
    const struct {
        std::string plan;
        std::string said;
    } cases[] = {
        {"", "names no transmitter"},
        {"# only a comment\n\n", "names no transmitter"},
        {"/dev/ttyUSB0 good.txt\n", "line 1: not PORT<TAB>TABLE"},
        {"/dev/ttyUSB0\tgood.txt\textra\n", "line 1: not PORT<TAB>TABLE"},
        {"/dev/ttyUSB0\tgood.txt\n\n/dev/ttyUSB0\tgood.txt\n",
         "line 3: port /dev/ttyUSB0 is already on line 1"},
        {"/dev/ttyUSB0\tshort.txt\n", "line 1: " + (fs::path(path("short.txt"))).string() +
                                              ": Not enough data!"},
        {"/dev/ttyUSB0\tmissing.txt\n", "missing.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plan);
        // The same plan.txt is overwritten for each case.
        const auto result = writeBatch(file("plan.txt", c.plan));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(contains(result.err, c.said)) << result.err;
        EXPECT_FALSE(contains(result.err, "Password")) << result.err;
    }
    // Checked once after the loop, so it covers all the plans: none of them may have created the
    // store.
    EXPECT_FALSE(fs::exists(records()));
}

// The counterpart of the mixed list above: with no port answering, identify --all fails and says
// how many ports it tried. It needs no simulator.
TEST_F(StationCommandsTest, IdentifyAllFailsWhenNoInterfaceAnswers) {
    const auto result = runCli({"identify", "--all", NO_SUCH_PORT});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.err, "No response from Interface on any of 1 port")) << result.err;
}

}  // namespace
}  // namespace kaldra
