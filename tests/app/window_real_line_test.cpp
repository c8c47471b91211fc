// The window as the program builds it, its exchanges on the worker thread,
// against kaldra-sim on its pseudo-terminal in real time: what only a real
// line and a real second thread show. No durations are asserted.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <thread>

#include "app/event_loop_pause.h"
#include "app/exchange_worker.h"
#include "app/history_dialog.h"
#include "app/main_window.h"
#include "scripted_dialogs.h"
#include "serial/interface_search.h"
#include "serial/posix_serial_device.h"
#include "serial/serial_link.h"
#include "tests/support/event_wait.h"
#include "tests/support/simulator_process.h"
#include "ui_main_window.h"

namespace kaldra::testing {
namespace {

class RealLineWindow : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& simulatorArguments) {
        ASSERT_TRUE(simulator.start(KALDRA_SIM, simulatorArguments)) << simulator.firstLine();
        QFile file(files.filePath("Kaldra-config.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[ComPort]\nName=sim:") + simulator.terminal().c_str() + "\n");
        file.close();
        state.laboratoryNumber = 7;
        window = std::make_unique<TForm1>(WindowServices{
            .state = state,
            .dialogs = dialogs,
            .pauses = pauses,
            .link = link,
            .listPorts = [](std::vector<std::string>& list) { return list.clear(), true; },
            .settingsFile = files.filePath("Kaldra-config.ini"),
            .terminate = [this] { terminated = true; },
            .recordsDatabase = files.filePath("Kaldra-records.sqlite"),
            .worker = &worker,
        });
        window->show();
    }

    // The exchange runs on the worker; the window goes on meanwhile.
    void awaitExchange() {
        ASSERT_TRUE(processEventsUntil([this] { return !window->exchangeRunning(); }))
            << "the exchange did not end";
    }

    void linkAndRead() {
        dialogs.answers = {Answer::Ok};
        window->OpenPort1Click();
        awaitExchange();
        ASSERT_TRUE(state.portOpen) << dialogs.lastText().toStdString();
        dialogs.answers = {Answer::Ok};
        window->Connectdevice1Click();
        awaitExchange();
        ASSERT_TRUE(state.transmitterLinked);
        window->ReadData1Click();
        awaitExchange();
        ASSERT_EQ(window->table().cellText(0, 1), "-60.0");
    }

    QByteArray fileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir files;
    SimulatorProcess simulator;
    ApplicationState state;
    ScriptedDialogs dialogs;
    EventLoopPause pauses;
    PosixSerialDevice device;
    SerialLink link{device, pauses};
    ThreadExchangeWorker worker;
    bool terminated = false;
    std::unique_ptr<TForm1> window;
};

// The operator puts another transmitter on the Interface without linking it:
// a write of the table, or a restore of the first one's calibration, must
// not reach it.
struct SwapCase {
    const char* name;
    std::function<void(TForm1&, ScriptedDialogs&)> attempt;
};

class SwappedTransmitter : public RealLineWindow, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwappedTransmitter, IsRefusedWithBothSerialNumbersAndNeitherChanges) {
    const QString first = files.filePath("first.bin"), second = files.filePath("second.bin");
    start({"--state", first.toStdString(), "--swap-state", second.toStdString()});
    linkAndRead();
    simulator.signal(SIGUSR1);
    ASSERT_EQ(simulator.nextLine(), "SWAPPED 2104712");
    const QByteArray firstBefore = fileBytes(first), secondBefore = fileBytes(second);

    GetParam().attempt(*window, dialogs);
    awaitExchange();

    EXPECT_TRUE(dialogs.lastText().contains("2104711")) << dialogs.lastText().toStdString();
    EXPECT_TRUE(dialogs.lastText().contains("2104712")) << dialogs.lastText().toStdString();
    EXPECT_EQ(fileBytes(first), firstBefore);
    EXPECT_EQ(fileBytes(second), secondBefore);
    EXPECT_FALSE(state.writing);
}

INSTANTIATE_TEST_SUITE_P(BeforeTheFirstByte, SwappedTransmitter,
                         ::testing::Values(SwapCase{"Write",
                                                    [](TForm1& window, ScriptedDialogs& dialogs) {
                                                        dialogs.answers = {Answer::Yes, Answer::Ok};
                                                        window.Program1Click();
                                                    }},
                                           SwapCase{"RestoreFromHistory",
                                                    [](TForm1& window, ScriptedDialogs& dialogs) {
                                                        window.form().HistoryButton->click();
                                                        ASSERT_TRUE(processEventsUntil([&window] {
                                                            return window.historyDialog() != nullptr;
                                                        }));
                                                        THistoryDialog& history =
                                                            *window.historyDialog();
                                                        ASSERT_FALSE(history.records().empty());
                                                        ASSERT_TRUE(history.selectRecord(
                                                            history.records().front().id));
                                                        dialogs.answers = {Answer::Yes, Answer::Ok};
                                                        history.restoreButton()->click();
                                                        // The record is read whole on the
                                                        // worker before the restore asks.
                                                        ASSERT_TRUE(processEventsUntil([&dialogs] {
                                                            return dialogs.answers.size() != 2;
                                                        }));
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

// A port whose line never goes quiet is not the Interface: the search says
// nothing answered, and Cancel ends the program.
TEST_F(RealLineWindow, AChatteringLineIsNotTakenForTheInterface) {
    start({"--fault", "chatter"});
    dialogs.answers = {Answer::Ok, Answer::Cancel};
    window->OpenPort1Click();
    awaitExchange();
    EXPECT_FALSE(state.portOpen);
    EXPECT_EQ(dialogs.lastText(), QString(NO_RESPONSE_TEXT));
    EXPECT_TRUE(terminated);
}

}  // namespace
}  // namespace kaldra::testing
