// The window with a reference instrument: its live dew point, the stability
// of the chamber, the trend, and captures of plateaus, by hand and
// automatically, in virtual time.

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>

#include "app/main_window/table_history.h"
#include "app/reference/reference_panel.h"
#include "app/reference/trend_chart.h"
#include "tests/support/fake_reference_device.h"
#include "serial/serial_device.h"
#include "window_fixture.h"
#include "workflow/exchange_worker.h"
#include "workflow/reference_session.h"

namespace kaldra::testing {
namespace {

// Runs the window on a fake reference device and the fixture's transmitter, both driven by one
// virtual clock. A test first calls useReference, which writes the settings, sets up the device
// and worker, and only then makes the window. It then calls startMeasuring, and run moves the
// clock on while polling the session and ticking the measurement. The tests compare the panel,
// chart and table with what the chamber function, dew point against minutes, should have produced.
class WindowReferenceTest : public WindowFixture {
protected:
    // The window goes before the reference device and worker it uses.
    ~WindowReferenceTest() override { window.reset(); }

    // The transmitter's capacitance drifts with the simulator's slow swing;
    // the tests judge the stability by the reference alone.
    void useReference(std::function<double(double)> chamber, double minutes = 1.0) {
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[ReferenceInstrument]\nPort=%1\n[Stability]\nMinutes=%2\n"
                                  "DewPoint=0.05\nCapacitance=1000\n")
                       .arg(REFERENCE_PATH)
                       .arg(minutes)
                       .toUtf8());
        // Closing flushes the buffered text, so the settings are complete on disk before
        // makeWindow is given the file. The device and worker are also set before that call,
        // because the session must exist as soon as it returns.
        file.close();
        device = std::make_unique<FakeReferenceDevice>(clock, std::move(chamber));
        referenceDevice = device.get();
        referenceWorker = &inlineWorker;
        makeWindow(settingsFile());
        ASSERT_NE(window->referenceSession(), nullptr);
    }

    // Lets `seconds` of virtual time pass: the reference is polled ten times
    // a second and the transmitter measured every 3 s, as the timers do.
    void run(int seconds) {
        for (int tenth = 0; tenth < seconds * 10; ++tenth) {
            clock.advanceUs(100'000);
            window->referenceSession()->poll();
            // The tick follows the poll of the same instant, on the 30th, 60th and so on. The
            // count restarts with each call: run(20) makes 6 ticks and drops the last 2 s.
            if (tenth % 30 == 29) window->Timer1Timer();
        }
    }

    void startMeasuring() {
        linkTransmitter();
        f().CheckBox1->setChecked(true);
        ASSERT_TRUE(state.measuring);
    }

    ReferencePanel& panel() { return *window->referencePanel(); }
    QString stabilityShown() { return panel().stabilityLabel().text(); }

    // These members are destroyed before those of the base fixture, which is why the destructor
    // resets the window itself.
    InlineExchangeWorker inlineWorker;
    std::unique_ptr<FakeReferenceDevice> device;
};

TEST_F(WindowReferenceTest, ShowsTheLiveDewPointTheTrendAndHowLongItHasBeenStable) {
    useReference(settledChamber);
    startMeasuring();
    // Twenty seconds cannot fill the one-minute stability window; the 70 s that follow bring the
    // total to 90 s and do.
    run(20);
    EXPECT_TRUE(stabilityShown().startsWith("Settling")) << stabilityShown().toStdString();
    run(70);
    EXPECT_TRUE(stabilityShown().startsWith("Stable for ")) << stabilityShown().toStdString();
    EXPECT_TRUE(panel().dewPointLabel().text().contains("20"))
        << panel().dewPointLabel().text().toStdString();
    EXPECT_GT(panel().chart().dewPointSeries().count(), 80);
    // The two runs make 6 + 23 = 29 measurement ticks, so the bound of 20 leaves some room.
    EXPECT_GT(panel().chart().capacitanceSeries().count(), 20);
}

TEST_F(WindowReferenceTest, CaptureTakesTheMeansOfTheStableWindowAsOneStep) {
    useReference(settledChamber);
    startMeasuring();
    run(90);
    // The grid counts its rows from 0 and the table from 1, so grid row 4 is table row 5.
    f().StringGrid1->setCurrentCell(4, 0);
    window->BitBtn2Click();
    const CalibrationTable& table = window->table();
    EXPECT_EQ(table.cellText(CalibrationTable::DEW_POINT_COLUMN, 5), "-20.00");
    EXPECT_FALSE(table.cellText(CalibrationTable::CAPACITANCE_COLUMN, 5).empty());
    const std::optional<CapturedSpread> spread = table.capturedSpread(5);
    ASSERT_TRUE(spread);
    EXPECT_GT(spread->readings, 50);
    EXPECT_LT(spread->dewPointSd, 0.02);

    // A single undo must take back both the cells and the spread; table is a reference and shows
    // the result.
    window->tableHistory().undoStack().undo();
    EXPECT_EQ(table.cellText(CalibrationTable::DEW_POINT_COLUMN, 5), "");
    EXPECT_EQ(table.capturedSpread(5), std::nullopt);
}

TEST_F(WindowReferenceTest, CaptureOfAChamberStillMovingAsksFirst) {
    // Rising a degree a minute.
    useReference([](double minutes) { return -20.0 + minutes; });
    startMeasuring();
    // Over the one-minute window the dew point climbs about 1 degree against a limit of 0.05, so
    // waiting longer would not make it stable.
    run(90);
    ASSERT_TRUE(stabilityShown().startsWith("Settling: 1")) << stabilityShown().toStdString();

    dialogs.answers = {Answer::No};
    window->BitBtn2Click();
    EXPECT_TRUE(dialogs.lastText().contains("Capture them anyway?"))
        << dialogs.lastText().toStdString();
    EXPECT_EQ(window->table().cellText(CalibrationTable::DEW_POINT_COLUMN, 1), "");

    dialogs.answers = {Answer::Yes};
    window->BitBtn2Click();
    EXPECT_FALSE(window->table().cellText(CalibrationTable::DEW_POINT_COLUMN, 1).empty());
}

TEST_F(WindowReferenceTest, AutomaticCaptureTakesEachNewPlateauIntoTheNextEmptyRow) {
    // Plateaus of three minutes at -40, -20 and 0 °C, with sharp steps.
    useReference([](double minutes) { return minutes < 3 ? -40.0 : minutes < 6 ? -20.0 : 0.0; });
    startMeasuring();
    window->table().setCellText(CalibrationTable::DEW_POINT_COLUMN, 2, "5");
    panel().automaticBox().setChecked(true);
    // Nine minutes cover all three plateaus. Row 2 holds only a dew point, yet it is passed over:
    // -40 goes to row 1, -20 to row 3 and 0 to row 4. The empty row 5 shows that no plateau was
    // taken twice.
    run(9 * 60);
    const CalibrationTable& table = window->table();
    EXPECT_EQ(table.cellText(CalibrationTable::DEW_POINT_COLUMN, 1), "-40.00");
    EXPECT_EQ(table.cellText(CalibrationTable::DEW_POINT_COLUMN, 2), "5");  // typed: kept
    EXPECT_EQ(table.cellText(CalibrationTable::DEW_POINT_COLUMN, 3), "-20.00");
    EXPECT_EQ(table.cellText(CalibrationTable::DEW_POINT_COLUMN, 4), "0.00");
    EXPECT_EQ(table.cellText(CalibrationTable::DEW_POINT_COLUMN, 5), "");
}

TEST_F(WindowReferenceTest, WithoutAReferenceInTheSettingsCaptureTakesTheLiveReadingAlone) {
    device = std::make_unique<FakeReferenceDevice>(clock, settledChamber);
    referenceDevice = device.get();
    referenceWorker = &inlineWorker;
    makeWindow(settingsFile());
    EXPECT_EQ(window->referenceSession(), nullptr);
    startMeasuring();
    // The tick is made directly because run polls through the session, which is null here.
    window->Timer1Timer();
    window->BitBtn2Click();
    EXPECT_EQ(window->table().cellText(CalibrationTable::DEW_POINT_COLUMN, 1), "");
    EXPECT_FALSE(window->table().cellText(CalibrationTable::CAPACITANCE_COLUMN, 1).empty());
}

TEST_F(WindowReferenceTest, AReferenceSettingThatCannotBeUsedIsNamedAndTheWindowGoesOn) {
    QFile file(settingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[ReferenceInstrument]\nPort=/dev/ttyREF0\nProtocol=carrier-pigeon\n");
    file.close();
    device = std::make_unique<FakeReferenceDevice>(clock, settledChamber);
    referenceDevice = device.get();
    referenceWorker = &inlineWorker;
    // The answer is queued before the window is made, since the message about the setting appears
    // during that call.
    dialogs.answers = {Answer::Ok};
    makeWindow(settingsFile());
    EXPECT_EQ(window->referenceSession(), nullptr);
    EXPECT_TRUE(dialogs.lastText().contains("carrier-pigeon")) << dialogs.lastText().toStdString();
}

}  // namespace
}  // namespace kaldra::testing
