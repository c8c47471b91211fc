// The window as the program builds it, its exchanges on the worker thread,
// against kaldra-sim on its pseudo-terminal in real time: what only a real
// line and a real second thread show. No durations are asserted.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>

#include "app/history/history_dialog.h"
#include "app/main_window/main_window.h"
#include "app/main_window/status_bar.h"
#include "scripted_dialogs.h"
#include "serial/interface_search.h"
#include "tests/support/built_programs.h"
#include "tests/support/real_line_window.h"
#include "ui_main_window.h"

namespace kaldra::testing {
namespace {

class RealLineWindow : public ::testing::Test, protected WindowOnRealLine {
protected:
    // The window goes before the dialogs it holds.
    ~RealLineWindow() override { window.reset(); }

    void start(const std::vector<std::string>& simulatorArguments) {
        ASSERT_TRUE(WindowOnRealLine::start(KALDRA_SIM, dialogs,
                                            {.simulatorArguments = simulatorArguments}))
            << failure();
        window->show();
    }

    // The exchange runs on the worker; the window goes on meanwhile.
    void awaitExchange() {
        ASSERT_TRUE(WindowOnRealLine::awaitExchange()) << "the exchange did not end";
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

    ScriptedDialogs dialogs;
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
    const QString first = filePath("first.bin"), second = filePath("second.bin");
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

INSTANTIATE_TEST_SUITE_P(
    BeforeTheFirstByte, SwappedTransmitter,
    ::testing::Values(SwapCase{"Write",
                               [](TForm1& window, ScriptedDialogs& dialogs) {
                                   dialogs.answers = {Answer::Yes, Answer::Ok};
                                   window.Program1Click();
                               }},
                      SwapCase{"RestoreFromHistory",
                               [](TForm1& window, ScriptedDialogs& dialogs) {
                                   window.form().HistoryButton->click();
                                   ASSERT_TRUE(processEventsUntil(
                                       [&window] { return window.historyDialog() != nullptr; }));
                                   THistoryDialog& history = *window.historyDialog();
                                   ASSERT_FALSE(history.records().empty());
                                   ASSERT_TRUE(history.selectRecord(history.records().front().id));
                                   dialogs.answers = {Answer::Yes, Answer::Ok};
                                   history.restoreButton()->click();
                                   // The record is read whole on the
                                   // worker before the restore asks.
                                   ASSERT_TRUE(processEventsUntil(
                                       [&dialogs] { return dialogs.answers.size() != 2; }));
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

// Keeps a worker busy, as a long read of a large store does, until released
// or gone.
class HeldWorker {
public:
    explicit HeldWorker(ExchangeWorker& worker) {
        worker.run(
            [gate = gate_] {
                std::unique_lock lock(gate->mutex);
                gate->changed.wait(lock, [&gate] { return gate->released; });
            },
            {}, nullptr);
    }
    ~HeldWorker() { release(); }
    HeldWorker(const HeldWorker&) = delete;
    HeldWorker& operator=(const HeldWorker&) = delete;

    void release() {
        {
            const std::lock_guard lock(gate_->mutex);
            gate_->released = true;
        }
        gate_->changed.notify_all();
    }

private:
    // Shared with the work: the worker may still leave the wait after this
    // object is gone.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// History's reads wait on the records worker; the transmitter is measured on
// the exchange worker meanwhile, its tick not waiting for them.
TEST_F(RealLineWindow, AMeasurementTickIsNotHeldUpByASlowReadOfTheRecords) {
    start({});
    linkAndRead();
    HeldWorker slowRead(recordsWorker);
    window->form().CheckBox1->setChecked(true);
    window->form().HistoryButton->click();

    window->Timer1Timer();
    ASSERT_TRUE(window->measurementTickRunning());
    ASSERT_TRUE(processEventsUntil([this] { return !window->measurementTickRunning(); }))
        << "the tick did not end";
    EXPECT_TRUE(window->statusFields().exchangeText().contains("Measured"))
        << window->statusFields().exchangeText().toStdString();
    EXPECT_EQ(window->historyDialog(), nullptr) << "History did not wait for its records";

    slowRead.release();
    ASSERT_TRUE(processEventsUntil([this] { return window->historyDialog() != nullptr; }));
    EXPECT_FALSE(window->historyDialog()->records().empty());
}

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
