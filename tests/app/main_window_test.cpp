/*
 * Works the main window through its widgets and handlers and compares the grid on screen, the
 * table behind it and the shared state. Dialogs are scripted, so a test queues the answers and
 * file names before the handler that asks for them and afterwards reads what was shown. The table
 * is addressed by column, then row, with the headings in row 0; the grid by row, then column,
 * without them. Grid item (2, 0) is therefore table cell (0, 3).
 */
#include <QFile>
#include <QTemporaryDir>

#include "window_fixture.h"

namespace kaldra::testing {
namespace {

class MainWindowStart : public WindowFixture {};

TEST_F(MainWindowStart, ShowsCaptionHeadingsAndOnlyTheStartGroups) {
    EXPECT_EQ(window->windowTitle(), "Orvix Re-Calibrator (v2.0)");
    EXPECT_EQ(f().StringGrid1->horizontalHeaderItem(0)->text(), "Dew Point [°C]");
    EXPECT_EQ(f().StringGrid1->horizontalHeaderItem(1)->text(), "Capacitance [pF]");
    EXPECT_EQ(window->table().cellText(0, 0), "Dew Point [°C]");
    // isVisible() is true only if the window itself is shown, so this loop also gives the check of
    // the hidden ones below its meaning.
    for (QWidget* shown :
         {static_cast<QWidget*>(f().GroupBox1), static_cast<QWidget*>(f().GroupBox2),
          static_cast<QWidget*>(f().GroupBox5), static_cast<QWidget*>(f().Image1),
          static_cast<QWidget*>(f().BitBtn9)})
        EXPECT_TRUE(shown->isVisible()) << shown->objectName().toStdString();
    for (QWidget* hidden :
         {static_cast<QWidget*>(f().GroupBox3), static_cast<QWidget*>(f().GroupBox4),
          static_cast<QWidget*>(f().Label2), static_cast<QWidget*>(f().ComboBox1)})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    EXPECT_EQ(f().BitBtn9->text(), "Open Port");
    EXPECT_EQ(f().ColorBox1->currentText(), "Red");
    EXPECT_EQ(f().Image1->size(), QSize(681, 841));
    EXPECT_EQ(window->table().currentRow(), 1);
}

class CalibrationDataGroup : public WindowFixture {};

TEST_F(CalibrationDataGroup, GridShowsTheTableAndTypedTextReachesIt) {
    fillTable({{"-60.0", "1204"}});
    EXPECT_EQ(f().StringGrid1->item(0, 1)->text(), "1204");
    // Setting an item's text sends the same change signal as typing does, so this takes the path
    // of the operator's own edit.
    f().StringGrid1->item(2, 0)->setText("12.5");
    EXPECT_EQ(window->table().cellText(0, 3), "12.5");
    f().StringGrid1->setCurrentCell(4, 1);
    EXPECT_EQ(window->table().currentRow(), 5);
}

TEST_F(CalibrationDataGroup, ClearAllAsksFirst) {
    fillTable({{"1", "2"}});
    dialogs.answers = {Answer::No};
    window->BitBtn1Click();
    EXPECT_EQ(window->table().cellText(0, 1), "1");
    EXPECT_EQ(dialogs.shown.back().caption, "All cells will be erased!");
    EXPECT_EQ(dialogs.shown.back().text, "Are you sure?");
    dialogs.answers = {Answer::Yes};
    window->BitBtn1Click();
    EXPECT_EQ(window->table().cellText(0, 1), "");
    EXPECT_EQ(f().StringGrid1->item(0, 0)->text(), "");
    // The headings share the table with the data, and clearing has to spare them.
    EXPECT_EQ(window->table().cellText(0, 0), "Dew Point [°C]");
}

TEST_F(CalibrationDataGroup, InsertRowOnFullTableReports) {
    // A single filled cell in row 21 is enough to refuse the insert, though this test fills no
    // other row: moving down would push its value out of the table.
    window->table().setCellText(1, 21, "5");
    window->BitBtn7Click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].caption, "Calibration data table is full.");
    EXPECT_EQ(dialogs.shown[0].text, "You must delete one row.");
    EXPECT_EQ(window->table().cellText(1, 21), "5");
}

TEST_F(CalibrationDataGroup, InsertAndDeleteRowMoveTheGrid) {
    fillTable({{"1", "10"}, {"2", "20"}, {"3", "30"}});
    // With the cursor on grid row 1, the first column goes from 1, 2, 3 to 1, empty, 2, 3 and,
    // after the delete, back to 1, 2, 3.
    f().StringGrid1->setCurrentCell(1, 0);
    window->BitBtn7Click();
    EXPECT_EQ(f().StringGrid1->item(1, 0)->text(), "");
    EXPECT_EQ(f().StringGrid1->item(2, 0)->text(), "2");
    window->BitBtn6Click();
    EXPECT_EQ(f().StringGrid1->item(1, 0)->text(), "2");
    EXPECT_EQ(f().StringGrid1->item(3, 0)->text(), "");
}

TEST_F(CalibrationDataGroup, ErrorsOfAHandlerAreShownAndTheWindowGoesOn) {
    // Extrapolation on an empty table reads the empty row 2 first.
    window->guarded([this] { window->BitBtn8Click(); });
    // The handler's error reaches the operator as this text and does not leave guarded(); the
    // first data row stays empty.
    EXPECT_EQ(dialogs.lastText(), "'' is not a valid floating point value");
    EXPECT_EQ(window->table().cellText(1, 1), "");
}

// A sensor ID is the operator's text: the name the file is offered under
// keeps only what is safe, so it never leads out of the chosen folder.
TEST_F(CalibrationDataGroup, TheProposedFileNameStaysInTheChosenFolder) {
    QTemporaryDir dir;
    fillTable({{"-60.0", "1204"}, {"-40.0", "2518"}, {"-20.0", "5873"}});
    f().Edit1->setText("../a b/c");
    f().Edit3->setText("1234");
    dialogs.fileNames = {dir.filePath("saved.txt")};
    window->Saveas1Click();
    // From ../a b/c the leading dots and slash go, and the space and inner slash turn to dashes;
    // the text of Edit3 follows after an underscore. The file itself gets the name the dialog
    // returned, saved.txt.
    EXPECT_EQ(dialogs.lastProposedName, "a-b-c_1234");
    EXPECT_TRUE(QFile::exists(dir.filePath("saved.txt")));
}

TEST_F(CalibrationDataGroup, SavedFileLoadsBackWithSensorId) {
    QTemporaryDir dir;
    const QString path = dir.filePath("K40217_1234.txt");
    // The third row has a capacitance but no dew point: the empty cell must come back empty,
    // without 5873 sliding into its place.
    fillTable({{"-60.0", "1204"}, {"-40.0", "2518"}, {"", "5873"}});
    f().Edit1->setText("K40217");
    f().Edit3->setText("1234");
    dialogs.fileNames = {path};
    window->Saveas1Click();
    EXPECT_EQ(dialogs.lastProposedName, "K40217_1234");

    f().Edit1->setText("other");
    dialogs.answers = {Answer::Yes};
    dialogs.fileNames = {path};
    window->Open1Click();
    EXPECT_EQ(f().Edit1->text(), "K40217");
    EXPECT_EQ(window->table().cellText(1, 2), "2518");
    EXPECT_EQ(window->table().cellText(0, 3), "");
    EXPECT_EQ(window->table().cellText(1, 3), "5873");
}

TEST_F(CalibrationDataGroup, CancellingOpenFileKeepsTheTable) {
    fillTable({{"1", "10"}});
    f().Edit1->setText("keep");
    // Yes to the warning, but no file name is queued, so the file dialog counts as cancelled.
    // Nothing may be erased before a file is chosen.
    dialogs.answers = {Answer::Yes};
    window->Open1Click();
    EXPECT_EQ(dialogs.shown.back().caption, "All cells will be overwritten!");
    EXPECT_EQ(window->table().cellText(0, 1), "1");
    EXPECT_EQ(window->table().cellText(1, 1), "10");
    EXPECT_EQ(f().Edit1->text(), "keep");
}

TEST_F(CalibrationDataGroup, LeavingTheGridWithAutoscalingAsksForRescale) {
    window->StringGrid1Exit();
    EXPECT_FALSE(state.graphRescale);
    f().CheckBox2->setChecked(true);
    window->StringGrid1Exit();
    EXPECT_TRUE(state.graphRescale);
}

class GraphGroup : public WindowFixture {};

TEST_F(GraphGroup, AutoscalingHidesTheRangeAndAsksForRescale) {
    f().CheckBox2->setChecked(true);
    // setChecked() does not send clicked(), so the test calls the handler itself.
    window->CheckBox2Click();
    EXPECT_FALSE(f().Edit6->isVisible());
    EXPECT_FALSE(f().Label11->isVisible());
    EXPECT_TRUE(state.graphRescale);
    state.graphRescale = false;
    f().CheckBox2->setChecked(false);
    window->CheckBox2Click();
    EXPECT_TRUE(f().Edit9->isVisible());
}

TEST_F(GraphGroup, PlotsAccumulateUntilARangeEditChanges) {
    fillTable({{"-60", "2000"}, {"-20", "20000"}, {"20", "60000"}});
    window->Button1Click();
    const QImage first = f().Image1->pixmap().toImage();
    ASSERT_FALSE(first.isNull());
    f().ColorBox1->setCurrentText("Blue");
    window->Button5Click();
    const QImage both = f().Image1->pixmap().toImage();
    EXPECT_NE(first, both);
    f().Edit7->setText("70000");  // runs Edit7Change
    EXPECT_TRUE(state.graphRescale);
    // The next plot takes up the request for a new scale and clears it.
    window->Button1Click();
    EXPECT_FALSE(state.graphRescale);
    window->Button2Click();
    EXPECT_TRUE(f().Image1->pixmap().isNull());
}

TEST_F(GraphGroup, ModelSimulationWithTooFewRowsChangesNothing) {
    // Two points are too few, where the three of the test above are enough; the handler returns
    // without a picture and without a message.
    fillTable({{"-60", "2000"}, {"-20", "20000"}});
    window->Button5Click();
    EXPECT_TRUE(f().Image1->pixmap().isNull());
    EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
}  // namespace kaldra::testing
