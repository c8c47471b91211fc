#pragma once
// A main window wired to a simulated Interface and transmitter in virtual
// time, with scripted dialogs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "app/main_window/main_window.h"
#include "scripted_dialogs.h"
#include "serial/serial_link.h"
#include "sim/plausible_transmitter.h"
#include "sim/simulated_port.h"
#include "sim/transmitter_simulator.h"
#include "sim/virtual_clock.h"
#include "ui_main_window.h"

namespace kaldra::testing {

inline const std::string SIM_ENTRY = "sim:/dev/ttySIM0";
inline const std::string SIM_PATH = "/dev/ttySIM0";

// Virtual time that lets a test look at the window in the middle of an
// exchange: duringPause runs after every pause the program asks for.
class ObservedClock : public sim::VirtualClock {
public:
    void pause(int milliseconds) override {
        VirtualClock::pause(milliseconds);
        if (duringPause) duringPause();
    }
    void pauseUntil(std::int64_t atUs) override {
        VirtualClock::pauseUntil(atUs);
        if (duringPauseUntil) duringPauseUntil();
    }
    std::function<void()> duringPause;
    std::function<void()> duringPauseUntil;
};

class WindowFixture : public ::testing::Test {
protected:
    WindowFixture()
        : simulator(sim::makePlausibleTransmitter(13021, 4711)),
          port(clock, SIM_PATH, simulator),
          link(port, clock) {
        state.laboratoryNumber = 7;
        makeWindow(settingsFile());
    }

    void makeWindow(const QString& settingsFile) {
        window.reset();
        window = std::make_unique<TForm1>(WindowServices{
            .state = state,
            .dialogs = dialogs,
            .pauses = clock,
            .link = link,
            .listPorts =
                [this](std::vector<std::string>& list) {
                    list = portList;
                    return true;
                },
            .settingsFile = settingsFile,
            .terminate = [this] { terminated = true; },
            .today = [this] { return today; },
            .timeOfDay = [this] { return timeOfDay; },
            .recordsDatabase = recordsFile(),
            .outcomeJournal = QString(),
            .stationKey = QStringLiteral(KALDRA_TEST_STATION_KEY),
            .laboratoryProfile = profileFile(),
            .referenceDevice = referenceDevice,
            .referenceWorker = referenceWorker,
            .stationLine = stationLine,
            .stationWorker = stationWorker,
        });
        window->show();
    }

    Ui::TForm1& f() { return window->form(); }

    void openPort() {
        dialogs.answers = {Answer::Ok};
        window->OpenPort1Click();
        ASSERT_TRUE(state.portOpen) << dialogs.lastText().toStdString();
        betweenClicks();
    }

    // An operator's clicks come turns of the event loop apart: what the
    // last one left queued (the activation a box gives back) is handled.
    static void betweenClicks() { QCoreApplication::processEvents(); }

    void linkTransmitter() {
        openPort();
        dialogs.answers = {Answer::Ok};
        window->Connectdevice1Click();
        ASSERT_TRUE(state.transmitterLinked);
        betweenClicks();
    }

    void fillTable(const std::vector<std::pair<std::string, std::string>>& rows) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            window->table().setCellText(0, static_cast<int>(i) + 1, rows[i].first);
            window->table().setCellText(1, static_cast<int>(i) + 1, rows[i].second);
        }
    }

    // The bytes the program sent from `from` on.
    std::vector<std::uint8_t> sentSince(std::size_t from) const {
        const auto all = port.writtenValues();
        return {all.begin() + static_cast<long>(from), all.end()};
    }

    QString settingsFile() const { return QDir(settingsDir.path()).filePath("Kaldra-config.ini"); }
    QString recordsFile() const {
        return QDir(settingsDir.path()).filePath("Kaldra-records.sqlite");
    }
    // Not there unless a test writes it.
    QString profileFile() const { return QDir(settingsDir.path()).filePath("Kaldra-lab.ini"); }

    ApplicationState state;
    ScriptedDialogs dialogs;
    std::vector<std::string> portList = {SIM_ENTRY};
    ObservedClock clock;
    sim::TransmitterSimulator simulator;
    sim::SimulatedPort port;
    SerialLink link;
    QTemporaryDir settingsDir;
    bool terminated = false;
    QTime timeOfDay = QTime(9, 41, 7);
    QDate today = QDate(2026, 12, 15);
    // A reference instrument, for the tests that give one.
    SerialDevice* referenceDevice = nullptr;
    ExchangeWorker* referenceWorker = nullptr;
    // The calibration station's lines; nothing: no Station button.
    std::function<std::unique_ptr<StationLine>()> stationLine;
    // The station's worker; nothing: the station's work runs in the caller.
    ExchangeWorker* stationWorker = nullptr;
    std::unique_ptr<TForm1> window;
};

}  // namespace kaldra::testing
