// The calibration run's window against kaldra-sim in real time: two
// transmitters (their sensors biased apart), a humidity generator and a
// reference hygrometer in one chamber sped up sixty times. A tiny procedure
// runs from its start to each place's certificate while the window stays
// live; what only real lines, a real run thread and a real process show.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "app/run/run_trend_chart.h"
#include "app/run/run_window.h"
#include "app/station/station_window.h"
#include "scripted_dialogs.h"
#include "serial/system_line.h"
#include "tests/support/built_programs.h"
#include "tests/support/event_wait.h"
#include "tests/support/simulator_process.h"
#include "workflow/event_loop_pause.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

// A run of three points with writes and two passes takes a minute or two.
constexpr std::chrono::minutes RUN_DEADLINE{10};

struct RealRunLine : StationLine {
    SerialLink& link() override { return line.link(); }
    // Declared before line, whose initialiser uses it: members are built in this order, so the
    // other way round line would be given a pause not yet built.
    EventLoopPause pauses;
    SystemLine line{pauses};
};

// Each test gets its own simulator process and a folder of its own for the device links, the two
// ini files, the records and the certificates. A failed ASSERT in SetUp keeps the test body from
// running, so the test can count on the lines being there.
class RunOnRealLines : public ::testing::Test {
protected:
    // The procedure's times are real ones and the chamber runs sixty times faster: the stability
    // window of 0.05 minutes is 3 s, or three chamber minutes, and the settle timeout of 2 minutes
    // is two chamber hours.
    void SetUp() override {
        ASSERT_TRUE(simulator.start(testing::builtProgram("kaldra-sim"),
                                    {"--transmitter", "serial=3200001,bias=0.6", "--transmitter",
                                     "serial=3200002,bias=1.0", "--generator", path("generator"),
                                     "--reference", path("reference"), "--time-scale", "60"}))
            << simulator.firstLine();
        // The simulator's lines must be read in the order it prints them: both transmitters, then
        // the reference, then the generator. The last two paths are dropped after the check,
        // because the ini file uses the paths given on the command line.
        ports = {simulator.terminal(), terminalOf(simulator.nextLine(), "PTY ")};
        ASSERT_FALSE(ports[1].empty());
        ASSERT_FALSE(terminalOf(simulator.nextLine(), "REFERENCE ").empty());
        ASSERT_FALSE(terminalOf(simulator.nextLine(), "GENERATOR ").empty());
        std::ofstream(path("Kaldra-config.ini"))
            << "[ReferenceInstrument]\nPort=" << path("reference")
            << "\n[Generator]\nPort=" << path("generator") << "\n";
        // Real minutes: a stability window of 3 s, drift limits loose enough
        // for a chamber that moves an hour a minute.
        std::ofstream(path("tiny.ini"))
            << "[Procedure]\nName=Tiny\nAsFound=-10, 0, 10\nAdjust=always\n"
               "[Stability]\nMinutes=0.05\nDewPoint=3\nCapacitance=6\n"
               "SettleTimeoutMinutes=2\n";
    }

    // An empty result means that the line has another prefix, which SetUp treats as a failure.
    // With the prefix "PTY ", the line "PTY /dev/pts/5" gives "/dev/pts/5".
    static std::string terminalOf(const std::string& line, const std::string& prefix) {
        return line.starts_with(prefix) ? line.substr(prefix.size()) : std::string();
    }
    std::string path(const char* name) const { return folder.filePath(name).toStdString(); }
    QString placeText(int row, int column) const {
        // item() is null for a cell never filled; an empty text then fails the comparison instead
        // of crashing the test.
        const QTableWidgetItem* item = window->placesTable()->item(row, column);
        return item ? item->text() : QString();
    }
    // Each call opens the same records.sqlite anew, for the run and again for the checks at the
    // end, so the test reads what was stored and not what the window remembers.
    std::unique_ptr<RecordsStore> openStore() const {
        return std::make_unique<RecordsStore>(
            RecordsLocation::fromText(QString::fromStdString(path("records.sqlite"))), "kaldra", testStationAccess());
    }

    // The order matters on destruction: the window goes first, while the dialogs and the simulator
    // it uses still exist, and the folder with the links and records last.
    QTemporaryDir folder;
    testing::SimulatorProcess simulator;
    std::vector<std::string> ports;
    testing::ScriptedDialogs dialogs;
    std::unique_ptr<RunWindow> window;
};

TEST_F(RunOnRealLines, RunsATinyProcedureToACertificateForEachPlace) {
    const QString certificates = folder.filePath("certificates");
    window = std::make_unique<RunWindow>(
        RunWindowServices{
            .dialogs = dialogs,
            .laboratory = 7,
            .today = [] { return QDate(2026, 12, 18); },
            .newLine = [] { return std::make_unique<RealRunLine>(); },
            .newDevice = [] { return systemSerialDevice(); },
            .openRecords = [this] { return openStore(); },
            .settingsFile = QString::fromStdString(path("Kaldra-config.ini")),
            .laboratoryProfile = [] { return std::optional(LaboratoryProfile{}); },
            .parties = {"Acme", "4471", "Ann"},
            .certificateFolder = certificates,
        },
        ports);
    window->show();
    window->procedureField()->setText(QString::fromStdString(path("tiny.ini")));
    ASSERT_TRUE(window->start());
    EXPECT_TRUE(window->running());
    EXPECT_FALSE(window->startButton()->isEnabled());
    EXPECT_TRUE(window->pauseButton()->isEnabled());

    // Under way: the first as-found points taken, the places in the table.
    ASSERT_TRUE(testing::processEventsUntil(
        [this] { return window->runState().plateaus.size() >= 2 || !window->running(); },
        RUN_DEADLINE));
    // The wait also ends if the run stops early; this tells the two apart and prints the log.
    ASSERT_TRUE(window->running()) << window->logView()->toPlainText().toStdString();
    ASSERT_EQ(window->placesTable()->rowCount(), 2);
    EXPECT_EQ(placeText(1, RunWindow::SerialColumn), "3200002");
    EXPECT_EQ(window->trendChart()->placeCount(), 2);
    EXPECT_EQ(window->timeline()[0].state, TimelineState::Done);
    EXPECT_EQ(window->timeline()[1].state, TimelineState::Done);
    // A picture of the window at work, for the documentation.
    if (const char* picture = std::getenv("KALDRA_RUN_WINDOW_PICTURE")) {
        // Waits for a moment when both the time left and the reference are on show; without the
        // environment variable the whole step is skipped.
        ASSERT_TRUE(testing::processEventsUntil([this] {
            return window->timeLeftLabel()->text().contains("min left") &&
                   window->stepLabel()->text().contains(" · reference");
        }));
        window->trendChart()->redraw();
        EXPECT_TRUE(window->grab().save(QString::fromLocal8Bit(picture)));
    }

    ASSERT_TRUE(testing::processEventsUntil([this] { return !window->running(); }, RUN_DEADLINE));
    // The outcome is dereferenced below, so an unset one has to end the test here.
    ASSERT_TRUE(window->outcome());
    EXPECT_EQ(window->outcome()->end, RunEnd::Completed)
        << window->outcome()->text << "\n"
        << window->logView()->toPlainText().toStdString();
    const RunState& state = window->runState();
    ASSERT_EQ(state.placeCount(), 2);
    for (int place = 0; place < 2; ++place) {
        const RunCertificate* certificate = state.certificateOf(place);
        ASSERT_TRUE(certificate) << place;
        EXPECT_TRUE(QFileInfo(QString::fromStdString(certificate->fileName)).isFile()) << place;
        // The file's folder equals the chosen one, so the certificate lies directly in it and not
        // in a subfolder.
        EXPECT_EQ(QFileInfo(QString::fromStdString(certificate->fileName)).absolutePath(),
                  QFileInfo(certificates).absoluteFilePath());
        // Only the start is compared, so the cell may show more after the number.
        EXPECT_TRUE(placeText(place, RunWindow::CertificateColumn)
                        .startsWith(QString::fromStdString(certificate->number)))
            << place;
    }
    for (const TimelineStep& step : window->timeline())
        EXPECT_EQ(step.state, TimelineState::Done) << step.label.toStdString();
    // The one summary box, a line for each place.
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.lastText().count("certificate "), 2) << dialogs.lastText().toStdString();
    EXPECT_FALSE(window->resumeButton()->isEnabled());

    const auto store = openStore();
    EXPECT_TRUE(store->unfinishedRuns().empty());
    const std::vector<RunEntry> entries = store->runEntries(state.runId);
    ASSERT_FALSE(entries.empty());
    // The end has to be the last entry: anything stored after it, or a run cut short, would fail
    // here.
    EXPECT_EQ(entries.back().kind, RUN_ENDED);
    window->close();
}

}  // namespace
}  // namespace kaldra
