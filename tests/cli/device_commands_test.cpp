// kaldra-cli identify, read, write and measure. End to end against kaldra-sim
// on a pseudo-terminal, in real time: a link takes about 6 s, a read 25 s and
// a write a minute, so the runs share simulators and nothing here asserts a
// duration. The measurement run itself is driven in virtual time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "calibration/calibration_file.h"
#include "calibration/calibration_table.h"
#include "calibration/image_decoding.h"
#include "cli_test_files.h"
#include "login/login_check.h"
#include "login/login_table_file.h"
#include "login/strong_password.h"
#include "platform/calibration_date.h"
#include "process_runner.h"
#include "records/records_store.h"
#include "sim/plausible_transmitter.h"
#include "sim/state_file.h"
#include "sim/transmitter_simulator.h"
#include "tests/support/built_programs.h"
#include "tests/support/simulator_process.h"
#include "tests/support/test_folder.h"
#include "transmitter/byte_order.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

namespace fs = std::filesystem;
using testing::asText;
using testing::C_LOCALE;
using testing::contains;
using testing::FIVE_POINTS;
using testing::NO_SUCH_PORT;
using testing::PASSWORD;
using testing::readBytes;
using testing::runCli;

// A working folder for one test, removed afterwards.
class CliFolderTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = testing::freshTestFolder("kaldra-cli-device"); }
    void TearDown() override { fs::remove_all(folder_); }

    std::string file(const std::string& name, const std::string& bytes) const {
        const std::string path = this->path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // The installation's login table with laboratory 7's password.
    std::string loginTable() const {
        const std::string path = this->path("logins.ini");
        writeCheckValue(path, 7, passwordSum(PASSWORD));
        return path;
    }

    fs::path folder_;
};

// --- against kaldra-sim ------------------------------------------------------

class DeviceCommandsTest : public CliFolderTest {
protected:
    void TearDown() override {
        stopSimulator();
        CliFolderTest::TearDown();
    }

    // Starts kaldra-sim keeping its transmitter in state.bin; the port entry
    // names its terminal the way the port listing names an adapter.
    void startSimulator(const std::vector<std::string>& extraArguments = {}) {
#ifndef KALDRA_SIM
        GTEST_SKIP() << "kaldra-sim is not built on this platform";
#else
        std::vector<std::string> arguments{"--state", statePath()};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        simulator_ = std::make_unique<testing::SimulatorProcess>();
        ASSERT_TRUE(simulator_->start(KALDRA_SIM, arguments)) << simulator_->firstLine();
        ASSERT_EQ(simulator_->terminal().rfind("/dev/", 0), 0u) << simulator_->firstLine();
        port_ = "sim:" + simulator_->terminal();
#endif
    }

    void stopSimulator() {
        if (simulator_) simulator_->terminate();
        simulator_.reset();
    }

    std::string statePath() const {
        return path("state.bin");
    }
    sim::SimulatorState state() const {
        return sim::readStateFile(statePath()).value();
    }
    const std::string& port() const {
        return port_;
    }

    testing::ProcessResult write(const std::string& table, const std::string& password) {
        return runCli(
            {"write", "--port", port_, "--lab", "7", "--login-table", loginTable(), "--records",
             path("records.sqlite"), table},
            password + "\n", C_LOCALE);
    }

private:
    std::unique_ptr<testing::SimulatorProcess> simulator_;
    std::string port_;
};

// The simulated transmitter stores a data byte corrupted when it comes less
// than 20 ms after the one before, as its memory would.
TEST_F(DeviceCommandsTest, IdentifyReadAndWriteWorkOnTheTransmitter) {
    ASSERT_NO_FATAL_FAILURE(startSimulator({"--min-write-gap-ms", "20"}));
    if (IsSkipped()) return;
    const sim::SimulatorState before = state();

    // Without --port the Interface is searched for, starting with the port
    // remembered beside the program.
    const fs::path program = folder_ / "kaldra-cli";
    fs::copy_file(KALDRA_CLI, program);
    const std::string settings = "[ComPort]\nName=" + port() + "\n";
    file("Kaldra-config.ini", settings);
    const auto identify = testing::runProcess(program.string(), {"identify"}, {}, C_LOCALE);
    ASSERT_EQ(identify.exitCode, 0) << identify.err;
    EXPECT_EQ(identify.out,
              "type: Orvix-7 (r5)\n"
              "serial number: 2104711\n"
              "last calibration laboratory: 7\n"
              "last calibration date: 2021-03-15\n");
    EXPECT_EQ(readBytes(path("Kaldra-config.ini")), settings);

    const auto read =
        runCli({"read", "--port", port(), "-o", path("read.txt"), "--image", path("read.bin"),
                "--records", path("records.sqlite")},
               {}, C_LOCALE);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_FALSE(contains(read.err, "warning")) << read.err;
    CalibrationTable readTable('.');
    const std::string sensorId = decodeImageIntoTable(before.image, readTable);
    EXPECT_EQ(readBytes(path("read.txt")), calibrationFileText(readTable, sensorId));
    EXPECT_EQ(readBytes(path("read.bin")), asText(before.image.bytes()));

    const std::string table = file("table.txt", FIVE_POINTS);
    const double dayBefore = dayCountOf(QDate::currentDate());
    const auto written = write(table, PASSWORD);
    const double dayAfter = dayCountOf(QDate::currentDate());
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(contains(written.err, "Verification O.K.")) << written.err;

    const sim::SimulatorState after = state();
    const auto model =
        runCli({"model", table, "--base", path("read.bin"), "-o", path("model.bin")}, {}, C_LOCALE);
    ASSERT_EQ(model.exitCode, 0) << model.err;
    EXPECT_EQ(asText(after.image.bytes()), readBytes(path("model.bin")));

    const std::uint8_t* identity = after.identity.bytes().data();
    EXPECT_EQ(le::readU16(identity, 40), 7);
    const double day = le::readF64(identity, 42);
    EXPECT_TRUE(day == dayBefore || day == dayAfter) << day;
    for (std::size_t i = 0; i < IdentityRecord::SIZE; ++i) {
        if (i >= 40 && i < 50) continue;
        EXPECT_EQ(identity[i], before.identity.bytes()[i]) << "byte " << i;
    }
}

// A table of more than 21 rows: the 21 it takes are written, the rest is
// warned of, and the record keeps what was written, so the as-left table, the
// transmitter and the record agree. A file that is no text sends nothing.
TEST_F(DeviceCommandsTest, AWriteKeepsTheRowsItWroteAndRefusesAFileThatIsNoText) {
    ASSERT_NO_FATAL_FAILURE(startSimulator());
    if (IsSkipped()) return;
    std::string written21 = "K40217\r\n";
    for (int i = 0; i < 21; ++i)
        written21 += std::to_string(-60 + 5 * i) + ".0\t" + std::to_string(1200 + 700 * i) + "\r\n";
    const std::string table = file("table.txt", written21 + "45.0\t16000\r\n50.0\t17000\r\n");

    const auto written = write(table, PASSWORD);
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_TRUE(contains(written.err, "kaldra-cli: warning: " + table +
                                          ": the table holds 21 rows; the file's last 2 were "
                                          "left out\n"))
        << written.err;
    const std::string records = path("records.sqlite");
    const CalibrationRecord record =
        RecordsStore(RecordsLocation::fromText(QString::fromStdString(records)), "test", testStationAccess())
            .history()
            .front();
    EXPECT_EQ(record.tableText, written21);
    EXPECT_EQ(record.sensorId, state().image.sensorIdText());
    const auto asLeft = runCli({"record", std::to_string(record.id), "--as-left", "--records",
                                records, "-o", path("left.txt")},
                               {}, C_LOCALE);
    ASSERT_EQ(asLeft.exitCode, 0) << asLeft.err;
    EXPECT_EQ(readBytes(path("left.txt")), written21);

    const std::string stateBefore = readBytes(statePath());
    const std::string picture =
        file("picture.txt", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    const auto refused = write(picture, PASSWORD);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.err, "\"" + picture +
                                          "\" is not a table file: it holds NUL "
                                          "bytes. Nothing was loaded.\n"))
        << refused.err;
    EXPECT_EQ(readBytes(statePath()), stateBefore);
}

// Readings come out as they are taken, and a stop signal is the normal way
// to end (SIGTERM here: a test run from a script may have SIGINT ignored).
TEST_F(DeviceCommandsTest, MeasureRunsUntilStopped) {
    ASSERT_NO_FATAL_FAILURE(startSimulator());
    if (IsSkipped()) return;
    QProcess measure;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C");
    measure.setProcessEnvironment(environment);
    measure.start(KALDRA_CLI, {"measure", "--port", QString::fromStdString(port())});
    ASSERT_TRUE(measure.waitForStarted(10000));

    QStringList readings;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readings.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        measure.waitForReadyRead(1000);
        while (measure.canReadLine()) readings << QString(measure.readLine()).trimmed();
    }
    ASSERT_GT(measure.processId(), 0);
    ::kill(static_cast<pid_t>(measure.processId()), SIGTERM);
    ASSERT_TRUE(measure.waitForFinished(30000));

    EXPECT_EQ(measure.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(measure.exitCode(), 0) << measure.readAllStandardError().toStdString();
    ASSERT_EQ(readings.size(), 2);
    for (const QString& reading : readings)
        EXPECT_TRUE(QRegularExpression("^[0-9]+ pF$").match(reading).hasMatch())
            << reading.toStdString();
}

// A reading that comes after the second it is given counts as none.
TEST_F(DeviceCommandsTest, AMeasurementReplyTooLateIsAMissingOne) {
    ASSERT_NO_FATAL_FAILURE(startSimulator({"--reply-delay-ms", "1200"}));
    if (IsSkipped()) return;
    const auto measured = runCli({"measure", "--port", port(), "--count", "1"}, {}, C_LOCALE);
    EXPECT_EQ(measured.exitCode, 1);
    EXPECT_TRUE(measured.out.empty()) << measured.out;
    EXPECT_TRUE(contains(measured.err, "No reply from the transmitter")) << measured.err;
}

// A reply cut short is no calibration: nothing is written.
TEST_F(DeviceCommandsTest, AShortImageIsNotTakenForTheCalibration) {
    ASSERT_NO_FATAL_FAILURE(startSimulator({"--fault", "short-reply=200"}));
    if (IsSkipped()) return;
    const auto read =
        runCli({"read", "--port", port(), "-o", path("read.txt"), "--image", path("read.bin"),
                "--records", path("records.sqlite")},
               {}, C_LOCALE);
    EXPECT_EQ(read.exitCode, 1);
    EXPECT_TRUE(contains(read.err, "Reading failed")) << read.err;
    EXPECT_FALSE(fs::exists(path("read.txt")));
    EXPECT_FALSE(fs::exists(path("read.bin")));
}

// A write cut off after segment 2: rows 2 to 4 hold the new calibration
// (twice the capacitances), row 1 and rows 5 on the old one.
TEST_F(DeviceCommandsTest, AReadOfAHalfWrittenTransmitterNamesTheRowThatBreaksTheOrder) {
    sim::SimulatorState halfWritten = sim::makePlausibleTransmitter(
        sim::DEFAULT_DEVICE_TYPE, sim::DEFAULT_SERIAL_NUMBER);
    std::vector<sim::CalibrationPoint> points = sim::factoryCalibrationPoints();
    for (sim::CalibrationPoint& point : points) point.capacitancePf *= 2;
    const CalibrationImage newCalibration = sim::modelImage(points, "K40217");
    std::copy_n(newCalibration.bytes().begin(), CalibrationImage::SEGMENTS + 3 * 16,
                halfWritten.image.bytes().begin());
    sim::writeStateFile(statePath(), halfWritten);
    ASSERT_NO_FATAL_FAILURE(startSimulator());
    if (IsSkipped()) return;

    const auto read = runCli({"read", "--port", port(), "-o", path("read.txt")}, {}, C_LOCALE);
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_TRUE(contains(read.err,
                         "warning: Row 5 breaks the order of the calibration: capacitance and dew "
                         "point must rise together from row to row.\nThe transmitter may hold an "
                         "incomplete calibration.\n"))
        << read.err;
    CalibrationTable expected('.');
    const std::string sensorId = decodeImageIntoTable(halfWritten.image, expected);
    EXPECT_EQ(readBytes(path("read.txt")), calibrationFileText(expected, sensorId));
}

// The transmitter may hold a line feed in its sensor ID; a table file cannot,
// so the read is recorded but no table is written, and --image keeps the
// raw bytes.
TEST_F(DeviceCommandsTest, AReadWhoseSensorIdNoTableFileCanHoldWritesNoTable) {
    sim::SimulatorState transmitter =
        sim::makePlausibleTransmitter(sim::DEFAULT_DEVICE_TYPE, sim::DEFAULT_SERIAL_NUMBER);
    transmitter.image.setSensorIdByte(2, '\n');
    sim::writeStateFile(statePath(), transmitter);
    ASSERT_NO_FATAL_FAILURE(startSimulator());
    if (IsSkipped()) return;

    const auto read = runCli({"read", "--port", port(), "-o", path("read.txt"), "--image",
                              path("image.bin"), "--records", path("records.sqlite")},
                             {}, C_LOCALE);
    EXPECT_EQ(read.exitCode, 1);
    EXPECT_TRUE(contains(read.err, "Recorded as record 1"));
    EXPECT_TRUE(contains(read.err,
                         "A table file cannot hold the sensor ID: it contains a line "
                         "feed (code 10). Nothing was saved.\n"))
        << read.err;
    EXPECT_FALSE(fs::exists(path("read.txt")));
    EXPECT_EQ(readBytes(path("image.bin")), asText(transmitter.image.bytes()));
}

TEST_F(DeviceCommandsTest, AWriteNeedsThePasswordAndAMatchingReadBack) {
    ASSERT_NO_FATAL_FAILURE(startSimulator({"--fault", "corrupt-readback"}));
    if (IsSkipped()) return;
    const std::string table = file("table.txt", FIVE_POINTS);
    const std::string stateBefore = readBytes(statePath());

    const auto refused = write(table, "Taupunkt8");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.err, "You are not authorized to use the application."))
        << refused.err;
    EXPECT_EQ(readBytes(statePath()), stateBefore);

    const auto corrupted = write(table, PASSWORD);
    EXPECT_EQ(corrupted.exitCode, 1);
    EXPECT_TRUE(contains(corrupted.err, "Verification failed!")) << corrupted.err;
    EXPECT_FALSE(contains(corrupted.err, "Verification O.K.")) << corrupted.err;

    // Both are in the records: the refused login, and the write with its outcome.
    RecordsStore store(RecordsLocation::fromText(QString::fromStdString(path("records.sqlite"))),
                       "test", testStationAccess());
    const auto attempts = store.loginAttempts();
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_TRUE(attempts[0].accepted);
    EXPECT_FALSE(attempts[1].accepted);
    const auto history = store.history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].kind, RecordKind::Write);
    EXPECT_EQ(history[0].outcome, WriteOutcome::ImageMismatch);
}

// A laboratory profile with every field; the reference is due `referenceDue`.
std::string fullProfile(const QDate& referenceDue) {
    return "[Laboratory]\nName=Kalibrierlabor Nord\nAddress=Hafenstra\xC3\x9F" "e 12 | 20457 Hamburg\n"
           "Accreditation=D-K-12345-01-00\n"
           "[Reference]\nName=Chilled-mirror hygrometer\nSerial=REF-4471\n"
           "Certificate=DKD-2026-0815\nCalibrationDue=" +
           referenceDue.toString("yyyy-MM-dd").toStdString() +
           "\nUncertainty=0.2\n"
           "[Uncertainty]\nChamber=0.05\nResolution=0.1\n"
           "[Conformity]\nTolerance=0.5\nDecisionRule=guarded\n"
           "[Certificates]\nPrefix=KN\nIntervalMonths=12\n";
}

std::string pdfText(const std::string& path) {
    QProcess pdftotext;
    pdftotext.start("pdftotext", {"-layout", QString::fromStdString(path), "-"});
    EXPECT_TRUE(pdftotext.waitForFinished(30000));
    return pdftotext.readAllStandardOutput().toStdString();
}

// A write for a customer under the laboratory's profile, its certificate, the
// store recognising that file and no changed copy of it, and the
// transmitter's due date.
TEST_F(DeviceCommandsTest, AWriteForACustomerGetsACertificateTheStoreRecognises) {
    ASSERT_NO_FATAL_FAILURE(startSimulator());
    if (IsSkipped()) return;
    const std::string profile = file("lab.ini", fullProfile(QDate::currentDate().addYears(1)));
    const std::string records = path("records.sqlite");
    const auto written = runCli({"write", "--port", port(), "--lab", "7", "--login-table",
                                 loginTable(), "--records", records, "--customer",
                                 "Acme Dew GmbH", "--order", "PO-17", "--operator", "Jana Meyer",
                                 "--profile", profile, file("table.txt", FIVE_POINTS)},
                                std::string(PASSWORD) + "\n", C_LOCALE);
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const CalibrationRecord record =
        RecordsStore(RecordsLocation::fromText(QString::fromStdString(records)), "test", testStationAccess())
            .history()
            .front();
    EXPECT_EQ(record.details.customer, "Acme Dew GmbH");
    EXPECT_EQ(record.details.order, "PO-17");
    EXPECT_EQ(record.details.operatorName, "Jana Meyer");
    ASSERT_TRUE(record.details.conditions);
    EXPECT_EQ(record.details.conditions->referenceSerial, "REF-4471");
    EXPECT_FALSE(record.details.referenceOverdue);

    const std::string pdf = path("c.pdf");
    const auto certificate = runCli({"certificate", std::to_string(record.id), "-o", pdf,
                                     "--records", records, "--profile", profile},
                                    {}, C_LOCALE);
    ASSERT_EQ(certificate.exitCode, 0) << certificate.err;
    const std::string text = pdfText(pdf);
    for (const char* expected : {"Kalibrierlabor Nord", "Acme Dew GmbH", "REF-4471", "KN-",
                                 "k = 2", "decision rule", "Page 1 of"})
        EXPECT_TRUE(contains(text, expected)) << expected << "\n" << text;
    EXPECT_TRUE(contains(text, "Pass") || contains(text, "Fail")) << text;

    const auto verify = [&](const std::string& file) {
        return runCli({"verify-certificate", file, "--records", records}, {}, C_LOCALE);
    };
    const auto genuine = verify(pdf);
    EXPECT_EQ(genuine.exitCode, 0) << genuine.out << genuine.err;
    EXPECT_TRUE(contains(genuine.out, "certificate KN-")) << genuine.out;
    std::string bytes = readBytes(pdf);
    bytes[bytes.size() / 2] ^= 0x01;
    EXPECT_EQ(verify(file("changed.pdf", bytes)).exitCode, 1);
    EXPECT_EQ(verify(file("other.pdf", "%PDF-1.4\n")).exitCode, 1);

    const auto due = runCli({"due", "--records", records, "--profile", profile}, {}, C_LOCALE);
    ASSERT_EQ(due.exitCode, 0) << due.err;
    const std::string dueDate =
        QDate::currentDate().addMonths(12).toString("yyyy-MM-dd").toStdString();
    EXPECT_TRUE(contains(due.out, dueDate + "\t2104711\t")) << due.out;
    const auto soon = runCli({"due", "--within", "30", "--records", records}, {}, C_LOCALE);
    EXPECT_EQ(soon.out, "");
}

// A reference standard past its due date stops the write before anything is
// asked or sent, unless the operator allows it; then the record says so. A
// profile value that cannot be used stops it too, naming the value.
TEST_F(DeviceCommandsTest, AnOverdueReferenceOrAFaultyProfileStopsTheWrite) {
    ASSERT_NO_FATAL_FAILURE(startSimulator());
    if (IsSkipped()) return;
    const std::string stateBefore = readBytes(statePath());
    const std::string records = path("records.sqlite");
    const std::string table = file("table.txt", FIVE_POINTS);
    const auto writeWith = [&](const std::string& profile, std::vector<std::string> extra) {
        std::vector<std::string> args = {"write", "--port", port(), "--lab", "7", "--login-table",
                                         loginTable(), "--records", records, "--profile", profile};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(table);
        return runCli(args, std::string(PASSWORD) + "\n", C_LOCALE);
    };
    const std::string overdue = file("overdue.ini", fullProfile(QDate::currentDate().addDays(-1)));
    const std::string faulty = file("faulty.ini", "[Conformity]\nTolerance=abc\n");

    const auto refused = writeWith(overdue, {});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.err, "The reference standard REF-4471 was due for calibration on"))
        << refused.err;
    EXPECT_TRUE(contains(refused.err, "--allow-overdue-reference")) << refused.err;
    const auto unusable = writeWith(faulty, {});
    EXPECT_EQ(unusable.exitCode, 1);
    EXPECT_TRUE(contains(unusable.err, "[Conformity] Tolerance=abc is not a number"))
        << unusable.err;
    EXPECT_EQ(readBytes(statePath()), stateBefore);

    const auto allowed = writeWith(overdue, {"--allow-overdue-reference"});
    ASSERT_EQ(allowed.exitCode, 0) << allowed.err;
    const auto history =
        RecordsStore(RecordsLocation::fromText(QString::fromStdString(records)), "test", testStationAccess()).history();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(history[0].details.referenceOverdue);
}

// A table whose row 4 breaks the order (a capture into the wrong row) is
// refused before the password is asked, naming the row; with --force it is
// written, and its record and certificate name the doubt.
TEST_F(DeviceCommandsTest, ATableThatFoldsBackIsWrittenOnlyWhenForcedAndThenMarked) {
    ASSERT_NO_FATAL_FAILURE(startSimulator());
    if (IsSkipped()) return;
    const std::string stateBefore = readBytes(statePath());
    const std::string records = path("records.sqlite");
    const std::string table = file(
        "folded.txt", "K40217\r\n-60.0\t12040\r\n-40.0\t13518\r\n-20.0\t15873\r\n"
                      "0.0\t14000\r\n20.0\t35790\r\n");
    const auto writeWith = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"write", "--port", port(), "--lab", "7", "--login-table",
                                         loginTable(), "--records", records};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(table);
        return runCli(args, std::string(PASSWORD) + "\n", C_LOCALE);
    };

    const auto refused = writeWith({});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.err,
                         "Row 4: capacitance and dew point do not both rise from row 3."))
        << refused.err;
    EXPECT_TRUE(contains(refused.err, "--force")) << refused.err;
    EXPECT_EQ(readBytes(statePath()), stateBefore);
    EXPECT_FALSE(fs::exists(records));

    const auto forced = writeWith({"--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    const CalibrationRecord record =
        RecordsStore(RecordsLocation::fromText(QString::fromStdString(records)), "test", testStationAccess())
            .history()
            .front();
    EXPECT_EQ(record.outcome, WriteOutcome::Verified);
    EXPECT_EQ(record.details.acceptedTableDoubts,
              "Row 4: capacitance and dew point do not both rise from row 3.");
    const std::string pdf = path("forced.pdf");
    const auto certificate =
        runCli({"certificate", std::to_string(record.id), "-o", pdf, "--records", records}, {},
               C_LOCALE);
    ASSERT_EQ(certificate.exitCode, 0) << certificate.err;
    const std::string text = pdfText(pdf);
    EXPECT_TRUE(contains(text, "Written despite doubts")) << text;
    EXPECT_TRUE(contains(text, "Row 4")) << text;
}

// A line that keeps sending is not taken for the Interface: identify gives up
// at the probe's deadline instead of waiting for a quiet line for ever. On a
// busy machine the simulator can be late with its chatter and leave the line
// quiet for a moment; the probe then reads a chatter byte for the answer, and
// the port is not the Interface all the same.
TEST_F(DeviceCommandsTest, IdentifyOnALineThatNeverGoesQuietFailsAndSaysSo) {
    ASSERT_NO_FATAL_FAILURE(startSimulator({"--fault", "chatter"}));
    if (IsSkipped()) return;
    const auto identify = runCli({"identify", "--port", port()}, {}, C_LOCALE);
    EXPECT_EQ(identify.exitCode, 1);
    EXPECT_TRUE(identify.out.empty()) << identify.out;
    EXPECT_TRUE(contains(identify.err, "kaldra-cli: No response from Interface on " + port()))
        << identify.err;
}

// --- without a transmitter ---------------------------------------------------

struct UsageCase {
    std::vector<std::string> args;
};

TEST_F(CliFolderTest, BadUsageExitsWithTwoAndTheCommandsUsage) {
    const std::vector<UsageCase> cases = {
        {{"identify", "extra"}},
        {{"identify", "--port"}},
        {{"read", "-o"}},
        {{"read", "--image", "a.bin", "--image", "b.bin"}},
        {{"read", "--bogus"}},
        {{"write", "table.txt"}},
        {{"write", "--lab", "7"}},
        {{"write", "--lab", "seven", "table.txt"}},
        {{"write", "--lab", "7", "a.txt", "b.txt"}},
        {{"measure", "--count", "0"}},
        {{"measure", "--count", "-3"}},
        {{"identify", "--fixed-timing", "--fixed-timing"}},
        {{"read", "--fixed-timing=yes"}},
        {{"measure", "--count", "three"}},
    };
    for (const UsageCase& c : cases) {
        const auto result = runCli(c.args, {}, C_LOCALE);
        EXPECT_EQ(result.exitCode, 2) << c.args[1];
        EXPECT_TRUE(testing::isBadUsage(result.err, c.args[0])) << result.err;
    }
}

// Another program holds the port (as kaldra does: the lock and the exclusive
// flag): the command says the port is in use, not merely that it cannot be
// opened.
TEST(BusyPort, APortAnotherProgramHoldsIsNamedAsInUse) {
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string port = ::ptsname(terminal);
    const int holder = ::open(port.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    ::ioctl(holder, TIOCEXCL);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"identify", "--port", port},
          std::vector<std::string>{"identify", "--all", port}}) {
        const auto result = runCli(args, {}, C_LOCALE);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(
            contains(result.err, "cannot open " + port + ": it is in use by another program"))
            << result.err;
    }
    ::close(holder);
    ::close(terminal);
}

// --lab names one of the laboratories 0 to 19. Anything else is bad usage,
// never folded onto another laboratory (65543 would be 7 in 16 bits). An
// accepted number gets as far as the records store, which cannot be opened
// here, so nothing reaches a login or a port.
TEST_F(CliFolderTest, WriteAndRestoreTakeOnlyLaboratoriesZeroToNineteen) {
    struct Case {
        const char* lab;
        bool accepted;
    };
    const Case cases[] = {{"-1", false}, {"20", false}, {"65543", false}, {"7x", false},
                          {"", false},   {"0", true},   {"7", true},      {"19", true}};
    const std::string table = file("table.txt", FIVE_POINTS);
    for (const std::string command : {"write", "restore"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(command + " --lab '" + c.lab + "'");
            const auto result =
                runCli({command, command == "write" ? table : "1", "--lab", c.lab, "--port",
                        NO_SUCH_PORT, "--records", path("no-such-folder/records.sqlite")},
                       std::string(PASSWORD) + "\n", C_LOCALE);
            if (c.accepted) {
                EXPECT_EQ(result.exitCode, 1);
                // A restore needs a record, so a store that is not there is not made.
                EXPECT_TRUE(contains(result.err,
                                     command == "write" ? "Records store" : "no records store at"))
                    << result.err;
            } else {
                EXPECT_EQ(result.exitCode, 2);
                EXPECT_EQ(result.err.rfind(
                              "kaldra-cli: LAB must be 0 to 19\nusage: kaldra-cli " + command, 0),
                          0u)
                    << result.err;
            }
        }
    }
}

struct RefusalCase {
    const char* what;
    std::string table;
    bool withLoginTable;
    const char* message;
};

// Refused before any port is opened: the port named does not even exist.
TEST_F(CliFolderTest, AWriteIsRefusedBeforeThePortIsOpened) {
    const std::vector<RefusalCase> cases = {
        {"no login table", FIVE_POINTS, false, "You are not authorized to use the application."},
        {"two complete rows", "K40217\r\n-60.0\t12040\r\n-40.0\t13518\r\n0.0\r\n", true,
         "Not enough data!"},
        {"a cell that is no number", "K40217\r\n-60.0\t12040\r\n-40.0\tabc\r\n0.0\t22460\r\n", true,
         "'abc' is not a valid floating point value"},
    };
    for (const RefusalCase& c : cases) {
        std::vector<std::string> args = {"write", "--port", NO_SUCH_PORT, "--lab", "7"};
        args.insert(args.end(), {"--login-table", c.withLoginTable ? loginTable() : path("none")});
        args.insert(args.end(), {"--records", path("records.sqlite")});
        args.push_back(file("table.txt", c.table));
        const auto result = runCli(args, std::string(PASSWORD) + "\n", C_LOCALE);
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_TRUE(contains(result.err, c.message)) << c.what << ": " << result.err;
        EXPECT_FALSE(contains(result.err, "cannot open")) << c.what << ": " << result.err;
    }
}

// write checks the login as the window does: a strong entry opens only with
// its own password, a malformed one with none (and says it is the
// administrator's matter). The port named does not exist, so an accepted
// login ends there.
TEST_F(CliFolderTest, AWriteChecksStrongAndMalformedEntries) {
    std::string colliding = PASSWORD;  // the same check value: +2 at 1, -1 at 2
    colliding[0] = static_cast<char>(colliding[0] + 2);
    colliding[1] = static_cast<char>(colliding[1] - 1);
    ASSERT_EQ(passwordSum(colliding), passwordSum(PASSWORD));
    struct Case {
        const char* what;
        std::string entry;
        std::string password;
        const char* message;
    } cases[] = {
        {"strong entry, its password", strongEntryOf(PASSWORD), PASSWORD, NO_SUCH_PORT},
        {"strong entry, a colliding password", strongEntryOf(PASSWORD), colliding,
         "You are not authorized to use the application."},
        {"malformed entry", "$argon2id$v=19$broken", PASSWORD,
         "neither a check value nor an Argon2id password hash"},
    };
    for (const Case& c : cases) {
        const std::string table = path("logins.ini");
        std::ofstream(table, std::ios::trunc) << "[CheckValues]\n7=\"" << c.entry << "\"\n";
        const auto result =
            runCli({"write", "--port", NO_SUCH_PORT, "--lab", "7", "--login-table", table,
                    "--records", path("records.sqlite"), file("table.txt", FIVE_POINTS)},
                   c.password + "\n", C_LOCALE);
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_TRUE(contains(result.err, c.message)) << c.what << ": " << result.err;
    }
}

// A refused login is in the store before the refusal's pause begins: a
// guesser who kills kaldra-cli a second after giving the password (the pause
// lasts two) leaves the attempt behind all the same.
TEST_F(CliFolderTest, ARefusedLoginKilledDuringItsPauseIsRecorded) {
    const std::string records = path("records.sqlite");
    const auto openRecords = [&] {
        return std::make_unique<RecordsStore>(
            RecordsLocation::fromText(QString::fromStdString(records)), "test", testStationAccess());
    };
    CalibrationRecord read;
    read.foundImage = CalibrationImage();
    const std::int64_t readId = openRecords()->append(read);
    const std::vector<std::vector<std::string>> commands = {
        {"write", file("table.txt", FIVE_POINTS)},
        {"restore", std::to_string(readId)},
    };
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(args[0]);
        args.insert(args.end(), {"--port", NO_SUCH_PORT, "--lab", "7", "--login-table",
                                 loginTable(), "--records", records});
        QProcess cli;
        QStringList arguments;
        for (const std::string& arg : args) arguments << QString::fromStdString(arg);
        cli.start(KALDRA_CLI, arguments);
        ASSERT_TRUE(cli.waitForStarted(10000));
        cli.write("Taupunkt8\n");
        EXPECT_FALSE(cli.waitForFinished(1000)) << "over before the refusal's pause";
        cli.kill();  // SIGKILL: nothing of the program runs after it
        cli.waitForFinished(10000);
        EXPECT_FALSE(cli.readAllStandardError().contains("not authorized"));

        const auto attempts = openRecords()->loginAttempts();
        ASSERT_FALSE(attempts.empty());
        EXPECT_FALSE(attempts.front().accepted);
        EXPECT_EQ(attempts.front().laboratory, 7);
        EXPECT_EQ(attempts.front().program, "kaldra-cli");
    }
    EXPECT_EQ(openRecords()->loginAttempts().size(), 2u);
}

// With five refusals of laboratory 7 in the store, the next attempt says it
// waits before it is checked, and is not checked (nor recorded) before the
// wait is over: killed during it, it leaves the store as it was.
TEST_F(CliFolderTest, AfterFiveRefusalsAWriteSaysItWaitsBeforeItsCheck) {
    const std::string records = path("records.sqlite");
    {
        RecordsStore store(RecordsLocation::fromText(QString::fromStdString(records)), "test", testStationAccess());
        for (int i = 0; i < 5; ++i) store.appendLoginAttempt(7, false);
    }
    QProcess cli;
    cli.start(KALDRA_CLI,
              {"write", "--port", NO_SUCH_PORT, "--lab", "7", "--login-table",
               QString::fromStdString(loginTable()), "--records", QString::fromStdString(records),
               QString::fromStdString(file("table.txt", FIVE_POINTS))});
    ASSERT_TRUE(cli.waitForStarted(10000));
    cli.write(PASSWORD);
    cli.write("\n");
    cli.setReadChannel(QProcess::StandardError);
    QByteArray err;
    while (!err.contains("\n") && cli.waitForReadyRead(10000)) err += cli.readAllStandardError();
    cli.kill();
    cli.waitForFinished(10000);
    EXPECT_EQ(err.toStdString(),
              "Laboratory 7 was refused 5 times in the last 10 minutes: this attempt waits 30 s "
              "before it is checked.\n");
    RecordsStore store(RecordsLocation::fromText(QString::fromStdString(records)), "test", testStationAccess());
    EXPECT_EQ(store.loginAttempts().size(), 5u);
}

// Four refusals of laboratory 7 in the last minute, counted beside the login
// table: a write naming a store that has never seen them still waits its
// turn before the password is checked, and says so.
TEST_F(CliFolderTest, RefusalsBesideTheLoginTableHoldAWriteWhateverStoreItNames) {
    const std::string table = loginTable();
    const std::filesystem::path refusals =
        std::filesystem::path(table).parent_path() / "Kaldra-login-refusals";
    std::filesystem::create_directories(refusals);
    {
        std::ofstream count(refusals / "laboratory-7");
        count << "Kaldra login refusals 1\n";
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int secondsAgo : {40, 30, 20, 10})
            count << now.addSecs(-secondsAgo).toString(Qt::ISODateWithMs).toStdString() << '\n';
    }
    const std::string records = path("fresh.sqlite");
    QProcess cli;
    cli.start(KALDRA_CLI,
              {"write", "--port", NO_SUCH_PORT, "--lab", "7", "--login-table",
               QString::fromStdString(table), "--records", QString::fromStdString(records),
               QString::fromStdString(file("table.txt", FIVE_POINTS))});
    ASSERT_TRUE(cli.waitForStarted(10000));
    cli.write(PASSWORD);
    cli.write("\n");
    cli.setReadChannel(QProcess::StandardError);
    QByteArray err;
    while (!err.contains("\n") && cli.waitForReadyRead(10000)) err += cli.readAllStandardError();
    cli.kill();
    cli.waitForFinished(10000);
    EXPECT_TRUE(QString::fromUtf8(err).contains(QRegularExpression(
        "^Laboratory 7 was refused 4 times in the last minute: this attempt waits [0-9]+ s "
        "before it is checked\\.\n$")))
        << err.toStdString();
    RecordsStore store(RecordsLocation::fromText(QString::fromStdString(records)), "test", testStationAccess());
    EXPECT_TRUE(store.loginAttempts().empty()) << "checked before its turn";
}

TEST_F(CliFolderTest, APortThatCannotBeOpenedIsADeviceFailure) {
    for (const char* command : {"identify", "read", "measure"}) {
        std::vector<std::string> args = {command, "--port", NO_SUCH_PORT};
        if (std::string(command) == "read") args.insert(args.end(), {"--records", path("r.sqlite")});
        const auto result = runCli(args, {}, C_LOCALE);
        EXPECT_EQ(result.exitCode, 1) << command;
        EXPECT_TRUE(contains(result.err, NO_SUCH_PORT)) << command << ": " << result.err;
        EXPECT_TRUE(result.out.empty()) << command;
    }
}

}  // namespace
}  // namespace kaldra
