// The window against kaldra-sim on its pseudo-terminal, in real time: the
// simulator is killed while a read waits for the image, as when the
// Interface is pulled out. Nothing here asserts a duration; the time from
// the kill to the box is printed for the reader.

#include <gtest/gtest.h>
#include <signal.h>

#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <iostream>

#include "app/event_loop_pause.h"
#include "app/main_window.h"
#include "scripted_dialogs.h"
#include "serial/posix_serial_device.h"
#include "serial/serial_link.h"
#include "tests/support/simulator_process.h"
#include "ui_main_window.h"

namespace kaldra::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int KILL_AFTER_MS = 1500;

TEST(WindowAgainstSimulator, KillingTheSimulatorMidReadClosesThePortWithABox) {
    SimulatorProcess simulator;
    ASSERT_TRUE(simulator.start(KALDRA_SIM, {})) << simulator.firstLine();
    const std::string entry = "sim:" + simulator.terminal();

    ApplicationState state;
    ScriptedDialogs dialogs;
    EventLoopPause pauses;
    PosixSerialDevice device;
    SerialLink link(device, pauses);
    QTemporaryDir settings;
    TForm1 window({
        .state = state,
        .dialogs = dialogs,
        .pauses = pauses,
        .link = link,
        .listPorts =
            [&](std::vector<std::string>& list) {
                list = {entry};
                return true;
            },
        .settingsFile = settings.filePath("Kaldra-config.ini"),
        .terminate = [] {},
    });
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
