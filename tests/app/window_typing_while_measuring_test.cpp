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

#include "app/main_window/main_window.h"
#include "scripted_dialogs.h"
#include "tests/support/built_programs.h"
#include "tests/support/real_line_window.h"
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

TEST_P(TypingWhileMeasuring, EveryKeyArrives) {
    ScriptedDialogs dialogs;
    WindowOnRealLine line;
    ASSERT_TRUE(line.start(KALDRA_SIM, dialogs, {.settings = GetParam().settings}))
        << line.failure();
    TForm1& window = *line.window;
    const ApplicationState& state = line.state;
    window.show();
    window.activateWindow();
    // Each exchange runs on the worker; the window goes on meanwhile.
    window.OpenPort1Click();
    ASSERT_TRUE(line.awaitExchange());
    ASSERT_TRUE(state.portOpen) << dialogs.lastText().toStdString();
    window.Connectdevice1Click();
    ASSERT_TRUE(line.awaitExchange());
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
