// The station window against three kaldra-sim processes in real time, on
// one chamber schedule sped up sixty times, the first with the reference
// hygrometer the main window would use: every transmitter measured live,
// each new plateau captured into every column at once, and all three
// written from the captured tables. What only real lines, real threads and
// real processes show.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <array>
#include <fstream>

#include "app/station/station_window.h"
#include "reference/reference_settings.h"
#include "scripted_dialogs.h"
#include "serial/system_line.h"
#include "tests/support/built_programs.h"
#include "tests/support/event_wait.h"
#include "tests/support/simulator_process.h"
#include "workflow/event_loop_pause.h"
#include "workflow/exchange_worker.h"
#include "workflow/reference_session.h"
#include "workflow/transmitter_workflow.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

constexpr int TRANSMITTERS = 3;

// One Interface of the station on a real port, as the program makes it.
struct RealStationLine : StationLine {
    SerialLink& link() override { return line.link(); }
    EventLoopPause pauses;
    SystemLine line{pauses};
};

class StationOnRealLines : public ::testing::Test {
protected:
    void SetUp() override {
        // Chamber minutes; sixty to a real minute. The lag of one chamber
        // minute settles each step in about four real seconds.
        std::ofstream(path("steps.chamber")) << "-40 25\n-20 25\n0 25\n";
        // A stability window of 3 real seconds with drift limits loose
        // enough for a chamber that moves an hour a minute.
        std::ofstream(path("Kaldra-config.ini"))
            << "[ReferenceInstrument]\nPort=" << path("reference")
            << "\n[Stability]\nMinutes=0.05\nDewPoint=3\nCapacitance=6\n";
        for (int i = 0; i < TRANSMITTERS; ++i) {
            std::vector<std::string> arguments = {
                "--chamber", path("steps.chamber"),      "--time-scale",
                "60",        "--chamber-lag-minutes",    "1",
                "--serial",  std::to_string(3100001 + i)};
            if (i == 0) arguments.insert(arguments.end(), {"--reference", path("reference")});
            ASSERT_TRUE(simulators[i].start(testing::builtProgram("kaldra-sim"), arguments))
                << simulators[i].firstLine();
        }
        ASSERT_EQ(simulators[0].nextLine().rfind("REFERENCE ", 0), 0u);
    }

    std::string path(const char* name) const { return folder.filePath(name).toStdString(); }
    QString gridText(int row, int column) const {
        const QTableWidgetItem* item = window->tablesGrid()->item(row, column);
        return item ? item->text() : QString();
    }
    QString placeText(int row, int column) const {
        const QTableWidgetItem* item = window->placesTable()->item(row, column);
        return item ? item->text() : QString();
    }
    bool rowsCaptured(int rows) const {
        for (int column = 0; column <= TRANSMITTERS; ++column)
            if (gridText(rows - 1, column).isEmpty()) return false;
        return true;
    }

    QTemporaryDir folder;
    std::array<testing::SimulatorProcess, TRANSMITTERS> simulators;
    testing::ScriptedDialogs dialogs;
    EventLoopPause clock;
    // Before the window, which waits for its work when it goes.
    ThreadExchangeWorker referenceWorker{QStringLiteral("Reference instrument")};
    ThreadExchangeWorker stationWorker{QStringLiteral("Station exchanges")};
    std::unique_ptr<SerialDevice> referenceDevice = systemSerialDevice();
    std::unique_ptr<ReferenceSession> reference;
    std::unique_ptr<StationWindow> window;
};

TEST_F(StationOnRealLines, MeasuresCapturesEveryPlateauAndWritesAllThree) {
    const QString settings = QString::fromStdString(path("Kaldra-config.ini"));
    reference = std::make_unique<ReferenceSession>(*referenceSettingsFrom(settings),
                                                   stabilitySettingsFrom(settings),
                                                   *referenceDevice, referenceWorker, clock);
    ASSERT_TRUE(reference->start());
    window = std::make_unique<StationWindow>(StationServices{
        .dialogs = dialogs,
        .worker = stationWorker,
        .laboratory = 7,
        .today = [] { return QDate(2026, 12, 18); },
        .listPorts = {},
        .newLine = [] { return std::make_unique<RealStationLine>(); },
        .openRecords =
            [this] {
                return std::make_unique<RecordsStore>(
                    RecordsLocation::fromText(QString::fromStdString(path("records.sqlite"))),
                    "kaldra", testStationAccess());
            },
        .detailsForWrite = [] { return std::optional(CalibrationDetails{}); },
        .issue = {},
        .decimalSeparator = '.',
        .reference = reference.get(),
    });
    window->show();

    QStringList ports;
    for (const auto& simulator : simulators)
        ports << QString::fromStdString("sim:" + simulator.terminal());
    window->portsField()->setText(ports.join(' '));
    window->findButton()->click();
    ASSERT_TRUE(testing::processEventsUntil(
        [this] { return window->statusLabel()->text().contains("ports answered"); }));
    ASSERT_EQ(window->statusLabel()->text(), "3 of 3 ports answered.");

    window->measureBox()->setChecked(true);
    window->automaticBox()->setChecked(true);
    ASSERT_TRUE(testing::processEventsUntil([this] { return rowsCaptured(3); }))
        << "captured so far: " << gridText(0, 0).toStdString() << ", "
        << gridText(1, 0).toStdString() << "; " << window->referenceLabel()->text().toStdString();
    for (int i = 0; i < TRANSMITTERS; ++i)
        EXPECT_GT(placeText(i, StationWindow::CapacitanceColumn).toInt(), 1000) << i;
    // The chamber's three steps, in order, each a plateau of its own.
    const double steps[] = {-40.0, -20.0, 0.0};
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(gridText(row, StationWindow::DEW_POINT_COLUMN).toDouble(), steps[row], 1.0)
            << row;
    // Each transmitter's own capacitances, rising with the dew point.
    for (int i = 0; i < TRANSMITTERS; ++i)
        EXPECT_LT(gridText(0, i + 1).toDouble(), gridText(2, i + 1).toDouble()) << i;

    dialogs.onShown = [this](const testing::ShownMessage& shown) {
        if (shown.caption == TABLE_DOUBTS_CAPTION) dialogs.answers.push_front(Answer::Yes);
    };
    window->writeAllButton()->click();
    EXPECT_FALSE(window->measureBox()->isChecked());
    ASSERT_TRUE(testing::processEventsUntil(
        [this] { return window->statusLabel()->text().contains("writes verified"); }));
    EXPECT_EQ(window->statusLabel()->text(), "3 of 3 writes verified.");
    window->close();
}

}  // namespace
}  // namespace kaldra
