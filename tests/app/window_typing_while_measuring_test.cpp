// The window against kaldra-sim on its pseudo-terminal, in real time, with
// its measurement ticks on the exchange worker: what the operator types into
// the table while a tick waits for the transmitter all arrives. Each key is
// queued just before a tick starts, so it is handled while the tick runs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>

#include "app/event_loop_pause.h"
#include "app/exchange_worker.h"
#include "app/main_window.h"
#include "scripted_dialogs.h"
#include "serial/posix_serial_device.h"
#include "serial/serial_link.h"
#include "tests/support/event_wait.h"
#include "tests/support/simulator_process.h"
#include "ui_main_window.h"

namespace kaldra::testing {
namespace {

struct TypingCase {
    const char* name;
    const char* settings;  // beyond the port
    QString typed;
};

class TypingWhileMeasuring : public ::testing::TestWithParam<TypingCase> {};

void queueKey(QWidget& target, QChar character) {
    QCoreApplication::postEvent(
        &target, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(character)));
    QCoreApplication::postEvent(
        &target, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, QString(character)));
}

// The exchange runs on the worker; the window goes on meanwhile.
void awaitExchange(const TForm1& window) {
    ASSERT_TRUE(processEventsUntil([&window] { return !window.exchangeRunning(); }))
        << "the exchange did not end";
}

TEST_P(TypingWhileMeasuring, EveryKeyArrives) {
    SimulatorProcess simulator;
    ASSERT_TRUE(simulator.start(KALDRA_SIM, {})) << simulator.firstLine();
    const std::string entry = "sim:" + simulator.terminal();
    QTemporaryDir settings;
    {
        QFile file(settings.filePath("Kaldra-config.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[ComPort]\nName=") + entry.c_str() + "\n" + GetParam().settings);
    }

    ApplicationState state;
    ScriptedDialogs dialogs;
    EventLoopPause pauses;
    PosixSerialDevice device;
    SerialLink link(device, pauses);
    ThreadExchangeWorker worker;
    TForm1 window({
        .state = state,
        .dialogs = dialogs,
        .pauses = pauses,
        .link = link,
        .listPorts = [](std::vector<std::string>& list) { return list.clear(), true; },
        .settingsFile = settings.filePath("Kaldra-config.ini"),
        .terminate = [] {},
        .recordsDatabase = settings.filePath("Kaldra-records.sqlite"),
        .worker = &worker,
    });
    window.show();
    window.activateWindow();
    window.OpenPort1Click();
    awaitExchange(window);
    ASSERT_TRUE(state.portOpen) << dialogs.lastText().toStdString();
    window.Connectdevice1Click();
    awaitExchange(window);
    ASSERT_TRUE(state.transmitterLinked);
    window.form().CheckBox1->setChecked(true);
    ASSERT_TRUE(state.measuring);

    QTableWidget& grid = *window.form().StringGrid1;
    QTableWidgetItem* cell = grid.item(4, 0);
    grid.setCurrentItem(cell);
    grid.editItem(cell);
    QLineEdit* editor = grid.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);

    int ticks = 0;
    for (const QChar character : GetParam().typed) {
        queueKey(*editor, character);
        window.Timer1Timer();
        ticks += window.measurementTickRunning() ? 1 : 0;
        ASSERT_TRUE(processEventsUntil([&window] { return !window.measurementTickRunning(); }))
            << "the measurement tick did not end";
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(ticks, GetParam().typed.size()) << "a key came without a tick";
    EXPECT_EQ(editor->text(), GetParam().typed);
    EXPECT_FALSE(window.form().Edit2->text().isEmpty()) << "no reading arrived";

    window.form().CheckBox1->setChecked(false);
    EXPECT_FALSE(state.measuring);
}

INSTANTIATE_TEST_SUITE_P(Timings, TypingWhileMeasuring,
                         ::testing::Values(TypingCase{"ReplyDriven", "", "-40.51234567890"},
                                           TypingCase{"Fixed", "[Exchanges]\nTiming=fixed\n",
                                                      "-40.5"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kaldra::testing
