// The window against kaldra-sim on its pseudo-terminal, in real time: the
// simulator is killed while a read waits for the image, as when the
// Interface is pulled out. Nothing here asserts a duration; the time from
// the kill to the box is printed for the reader.

#include <gtest/gtest.h>
#include <signal.h>

#include <QTimer>
#include <chrono>
#include <iostream>

#include "app/main_window/main_window.h"
#include "scripted_dialogs.h"
#include "tests/support/built_programs.h"
#include "tests/support/real_line_window.h"
#include "ui_main_window.h"

namespace kaldra::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int KILL_AFTER_MS = 1500;

TEST(WindowAgainstSimulator, KillingTheSimulatorMidReadClosesThePortWithABox) {
    ScriptedDialogs dialogs;
    WindowOnRealLine line;
    // The exchanges on the user-interface thread: the box comes within the read.
    ASSERT_TRUE(line.start(KALDRA_SIM, dialogs, {.onWorker = false})) << line.failure();
    TForm1& window = *line.window;
    const ApplicationState& state = line.state;
    const SerialLink& link = line.link;
    SimulatorProcess& simulator = line.simulator;
    window.show();
    window.OpenPort1Click();
    ASSERT_TRUE(state.portOpen) << dialogs.lastText().toStdString();
    window.Connectdevice1Click();
    ASSERT_TRUE(state.transmitterLinked);

    Clock::time_point killedAt;
    QTimer::singleShot(KILL_AFTER_MS, [&] {
        killedAt = Clock::now();
        simulator.kill();
    });
    dialogs.shown.clear();
    window.ReadData1Click();
    const auto noticedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killedAt).count();
    std::cout << "from the kill to the box: " << noticedMs << " ms\n";

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.lastText(),
              "The Interface was disconnected.\rConnect it again, then press Open Port.");
    EXPECT_FALSE(state.portOpen);
    EXPECT_FALSE(state.transmitterLinked);
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(window.linkView().state, LinkState::PortClosed);
    EXPECT_EQ(window.form().BitBtn9->text(), "Open Port");
    EXPECT_FALSE(window.form().GroupBox3->isVisible());
}

}  // namespace
}  // namespace kaldra::testing
