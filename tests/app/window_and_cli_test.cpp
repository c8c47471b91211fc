// The same inputs through the window and through kaldra-cli, each against a
// kaldra-sim of its own that starts from the same transmitter: both must
// leave the same records and the same transmitter behind.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "app/main_window/main_window.h"
#include "records/records_store.h"
#include "scripted_dialogs.h"
#include "tests/cli/cli_test_files.h"
#include "tests/cli/process_runner.h"
#include "tests/support/built_programs.h"
#include "tests/support/real_line_window.h"
#include "tests/support/simulator_process.h"
#include "ui_main_window.h"
#include "tests/support/test_station_key.h"

namespace kaldra::testing {
namespace {

// The table of FIVE_POINTS, as the operator types it.
void typeFivePoints(TForm1& window) {
    const std::vector<std::pair<std::string, std::string>> rows = {{"-60.0", "12040"},
                                                                   {"-40.0", "13518"},
                                                                   {"-20.0", "15873"},
                                                                   {"0.0", "22460"},
                                                                   {"20.0", "35790"}};
    // Rows left from an earlier table would be written along with these five, and the two
    // transmitters would then differ.
    window.table().clearDataRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        window.table().setCellText(0, static_cast<int>(i) + 1, rows[i].first);
        window.table().setCellText(1, static_cast<int>(i) + 1, rows[i].second);
    }
    window.form().Edit1->setText("K40217");
}

// One operation with everything both front ends need to run it, so that a new case is added only
// to the list at the end.
struct FrontEndCase {
    const char* name;
    // Given to both simulators, so that a fault meets the window and kaldra-cli alike.
    std::vector<std::string> simulatorArguments;
    bool write;  // otherwise a read
    // The window's answers after the operation's own question, if any.
    std::vector<Answer> windowAnswers;
    // Only kaldra-cli has an exit code; the window's result is judged by its records and the
    // transmitter's state.
    int cliExitCode;
};

// Each case runs both front ends in turn within one temporary directory, and the file names keep
// their stores and state files apart.
class WindowAndCli : public ::testing::TestWithParam<FrontEndCase> {
protected:
    // The file's name as the system takes it, for kaldra-cli's arguments.
    std::string path(const char* name) const {
        return QFile::encodeName(files.filePath(name)).toStdString();
    }

    // Serves the kaldra-cli run; the window's line starts its own simulator. The check is an
    // EXPECT because a fatal assertion cannot be used in a function that returns a value. The
    // caller owns the process.
    std::unique_ptr<SimulatorProcess> startSimulator(const std::string& stateFile) {
        std::vector<std::string> arguments{"--state", stateFile};
        for (const std::string& argument : GetParam().simulatorArguments)
            arguments.push_back(argument);
        auto simulator = std::make_unique<SimulatorProcess>();
        EXPECT_TRUE(simulator->start(KALDRA_SIM, arguments)) << simulator->firstLine();
        return simulator;
    }

    void runWindow() {
        std::vector<std::string> arguments{"--state", path("window-state.bin")};
        for (const std::string& argument : GetParam().simulatorArguments)
            arguments.push_back(argument);
        // Declared before the line, so the dialogs are destroyed after the window that uses them.
        ScriptedDialogs dialogs;
        WindowOnRealLine line;
        ASSERT_TRUE(line.start(
            KALDRA_SIM, dialogs,
            {.simulatorArguments = arguments, .recordsDatabase = files.filePath("window.sqlite")}))
            << line.failure();
        TForm1& window = *line.window;
        // Each exchange runs on the worker; the window goes on meanwhile.
        dialogs.answers = {Answer::Ok};
        window.OpenPort1Click();
        // The click returns while the exchange is still running, so each step waits here before
        // the next one relies on the open port or the link.
        ASSERT_TRUE(line.awaitExchange());
        dialogs.answers = {Answer::Ok};
        window.Connectdevice1Click();
        ASSERT_TRUE(line.awaitExchange());
        ASSERT_TRUE(line.state.transmitterLinked) << dialogs.lastText().toStdString();
        // Assigning replaces the whole queue, so an Ok left over from linking cannot answer a
        // question of the operation.
        dialogs.answers.assign(GetParam().windowAnswers.begin(), GetParam().windowAnswers.end());
        if (GetParam().write) {
            typeFivePoints(window);
            // The write asks for consent before anything else, so its Yes goes in front. For the
            // write that does not verify the queue becomes Yes, Ok, No.
            dialogs.answers.push_front(Answer::Yes);
            window.Program1Click();
        } else {
            window.ReadData1Click();
        }
        ASSERT_TRUE(line.awaitExchange());
        line.simulator.terminate();
    }

    // This member hides the free function of the same name, so the calls inside must be qualified
    // with testing::.
    void runCli() {
        auto simulator = startSimulator(path("cli-state.bin"));
        const std::string port = "sim:" + simulator->terminal();
        ProcessResult result;
        if (GetParam().write) {
            {
                // The inner block closes the file, so that its bytes are written out before
                // kaldra-cli reads it.
                QFile table(files.filePath("table.txt"));
                ASSERT_TRUE(table.open(QIODevice::WriteOnly));
                table.write(FIVE_POINTS.c_str());
            }
            // The write logs in against this table, so the password has to be set first.
            // Laboratory 7 must be the one the window writes under, since the laboratories of the
            // two write records are compared.
            const ProcessResult password =
                testing::runCli({"set-password", "7", "--table", path("logins.ini")},
                                std::string(PASSWORD) + "\n", C_LOCALE);
            ASSERT_EQ(password.exitCode, 0) << password.err;
            result = testing::runCli(
                {"write", "--port", port, "--lab", "7", "--login-table", path("logins.ini"),
                 "--records", path("cli.sqlite"), path("table.txt")},
                std::string(PASSWORD) + "\n", C_LOCALE);
        } else {
            result = testing::runCli(
                {"read", "--port", port, "--records", path("cli.sqlite"), "-o", path("read.txt")},
                {}, C_LOCALE);
        }
        // Not fatal, so that the simulator is still stopped below when the code is wrong.
        EXPECT_EQ(result.exitCode, GetParam().cliExitCode) << result.err;
        simulator->terminate();
    }

    // Opens the store just for this call and returns the records themselves, so nothing holds it
    // open during the comparison.
    std::vector<CalibrationRecord> records(const char* store) const {
        return RecordsStore(RecordsLocation::fromText(files.filePath(store)), "test", testStationAccess()).history();
    }

    QTemporaryDir files;
};

TEST_P(WindowAndCli, LeaveTheSameRecordsAndTransmitter) {
    // A fatal assertion in a helper returns only from that helper. This macro ends the test as
    // well, so that half-finished runs are not compared.
    ASSERT_NO_FATAL_FAILURE(runWindow());
    ASSERT_NO_FATAL_FAILURE(runCli());

    // The state files are compared byte for byte, so a difference the records do not show still
    // fails the test.
    EXPECT_EQ(readBytes(path("window-state.bin")), readBytes(path("cli-state.bin")))
        << "the transmitters differ";
    const std::vector<CalibrationRecord> window = records("window.sqlite");
    const std::vector<CalibrationRecord> cli = records("cli.sqlite");
    // The loop below uses one index for both lists, so a difference in length has to stop the test
    // here.
    ASSERT_EQ(window.size(), cli.size());
    // Two empty stores would match each other and hide that neither front end kept a record.
    ASSERT_FALSE(window.empty());
    for (std::size_t i = 0; i < window.size(); ++i) {
        const CalibrationRecord &w = window[i], &c = cli[i];
        EXPECT_EQ(w.kind, c.kind);
        EXPECT_EQ(w.outcome, c.outcome);
        EXPECT_EQ(w.deviceType, c.deviceType);
        EXPECT_EQ(w.serialNumber, c.serialNumber);
        EXPECT_EQ(w.sensorId, c.sensorId);
        EXPECT_EQ(w.foundIdentity, c.foundIdentity);
        EXPECT_EQ(w.foundImage, c.foundImage);
        EXPECT_EQ(w.sentIdentity, c.sentIdentity);
        EXPECT_EQ(w.sentImage, c.sentImage);
        EXPECT_EQ(w.tableText, c.tableText);
        // A read through kaldra-cli has no login and so no laboratory.
        if (w.kind != RecordKind::Read) {
            EXPECT_EQ(w.laboratory, c.laboratory);
        }
    }
}

// The case's name becomes part of the test's name, so it must be unique and, as GoogleTest
// requires, free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowAndCli,
    ::testing::Values(FrontEndCase{"Read", {}, false, {}, 0},
                      FrontEndCase{"VerifiedWrite", {}, true, {}, 0},
                      // The failure's box, then No to writing back the old calibration.
                      FrontEndCase{"WriteThatDoesNotVerify",
                                   {"--fault", "corrupt-readback"},
                                   true,
                                   {Answer::Ok, Answer::No},
                                   1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kaldra::testing
