// The table's undo history and its unsaved state: every change is one undo
// step, and no path that ends the program loses unsaved changes unasked.

#include "app/main_window/table_history.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include "app/main_window/status_bar.h"
#include "calibration/calibration_table.h"
#include "calibration/image_decoding.h"
#include "window_fixture.h"

namespace kaldra::testing {
namespace {

// Drives the window's table through the grid, edit box and click handlers that an operator uses,
// then checks the undo stack, the unsaved flag and what closing asks. Most checks compare a
// snapshot taken before a change with one taken after undo or redo. Answers and file names are
// queued in the scripted dialogs before the click that needs them, so their order must match the
// order in which the window asks. The tests for ending the program reuse the same typing helpers
// and add the question about unsaved changes.
class TableHistoryTest : public WindowFixture {
protected:
    // Types the rows into the grid, as the operator does.
    void typeRows(const std::vector<std::pair<QString, QString>>& rows) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Grid items are addressed by row, then column, while cellText takes the column first
            // and counts data rows from 1: item(0, 1) here is cellText(1, 1). Each cell set is a
            // step of its own, so one full row makes two.
            f().StringGrid1->item(static_cast<int>(i), 0)->setText(rows[i].first);
            f().StringGrid1->item(static_cast<int>(i), 1)->setText(rows[i].second);
        }
    }
    TableSnapshot snapshot() { return window->tableHistory().snapshot(); }
    QUndoStack& stack() { return window->tableHistory().undoStack(); }

    // The QFile closes when the function returns, which flushes the bytes before the window opens
    // the path. Without text mode the line ends stay exactly as given.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(TableHistoryTest, EveryTableChangeIsOneStepUndoneAndRedone) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // The changes capture the fixture and not the window, because the loop makes a new window for
    // each case and they must act on that one.
    const std::vector<Case> cases = {
        {"typing", [this] { f().StringGrid1->item(4, 1)->setText("999"); }},
        {"Insert Row",
         [this] {
             f().StringGrid1->setCurrentCell(1, 0);
             window->BitBtn7Click();
         }},
        {"Delete Row",
         [this] {
             f().StringGrid1->setCurrentCell(0, 0);
             window->BitBtn6Click();
         }},
        {"Extrapolation",
         [this] {
             // Grid row 3 is the typed row "0.0", which has a temperature but no value yet.
             f().StringGrid1->setCurrentCell(3, 0);
             window->BitBtn8Click();
         }},
        {"Clear All",
         [this] {
             dialogs.answers = {Answer::Yes};
             window->BitBtn1Click();
         }},
        {"Open File",
         [this] {
             dialogs.answers = {Answer::Yes};
             dialogs.fileNames = {writeFile("other.txt", "OTHER\r\n1.0\t100\r\n")};
             window->Open1Click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case keeps one case's steps and table out of the next.
        makeWindow(settingsDir.path());
        typeRows({{"-60.0", "1204"}, {"-40.0", "2518"}, {"-20.0", "5873"}, {"0.0", ""}});
        f().Edit1->setText("K40217");
        const TableSnapshot before = snapshot();
        // Typing the rows has already pushed steps, so the count is taken here and only the growth
        // is checked.
        const int steps = stack().count();
        c.change();
        const TableSnapshot after = snapshot();
        // A change that did nothing would make the undo checks below pass without proving
        // anything.
        ASSERT_NE(after, before);
        // Opening a file replaces several rows and the sensor ID, yet it too may add just one
        // step.
        EXPECT_EQ(stack().count(), steps + 1);
        stack().undo();
        EXPECT_EQ(snapshot(), before);
        // The snapshot comes from the history, so the grid the operator sees is checked as well.
        EXPECT_EQ(f().StringGrid1->item(0, 0)->text(), "-60.0");
        stack().redo();
        EXPECT_EQ(snapshot(), after);
    }
}

TEST_F(TableHistoryTest, UndoAfterReadBringsBackTheEditedRowsInOneStep) {
    linkTransmitter();
    typeRows({{"-60.0", "1204"}, {"-40.0", "2518"}, {"5", "77"}});
    f().Edit1->setText("MINE");
    const TableSnapshot edited = snapshot();
    window->ReadData1Click();
    CalibrationTable expected;
    // Decoding the simulator's image apart from the window gives the values that the read should
    // have shown.
    const std::string sensorId = decodeImageIntoTable(simulator.state().image, expected);
    // Cell (1, 2) held the typed "2518", so a match with the image shows that the read replaced
    // the operator's rows.
    ASSERT_EQ(window->table().cellText(1, 2), expected.cellText(1, 2));
    const TableSnapshot read = snapshot();

    // Qt matches a keyboard shortcut only in an active window, so the window is shown and
    // activated before the keys are sent.
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(snapshot(), edited);
    EXPECT_EQ(f().Edit1->text(), "MINE");
    EXPECT_EQ(f().StringGrid1->item(2, 1)->text(), "77");
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(snapshot(), read);
    EXPECT_EQ(f().Edit1->text().toStdString(), sensorId);
}

// A character the sensor ID cannot hold (a write or a save refuses it) comes
// back on undo as it was typed, not as a stand-in.
TEST_F(TableHistoryTest, UndoBringsBackTheSensorIdAsTyped) {
    linkTransmitter();
    const QString typed = QString::fromUtf16(u"K\u20AC1");
    f().Edit1->setText(typed);
    window->ReadData1Click();
    // The read has to replace the ID first, or the undo would have nothing to bring back.
    ASSERT_NE(f().Edit1->text(), typed);
    window->tableHistory().undoStack().undo();
    EXPECT_EQ(f().Edit1->text(), typed);
}

TEST_F(TableHistoryTest, CaptureIsAStep) {
    linkTransmitter();
    f().CheckBox1->setChecked(true);
    // The tick is called directly, so the test has a reading to capture without waiting for the
    // timer.
    window->Timer1Timer();
    f().StringGrid1->setCurrentCell(2, 0);
    window->BitBtn2Click();
    // Grid row 2 is table row 3. It must be filled here, or the empty cell after undo would prove
    // nothing.
    ASSERT_FALSE(window->table().cellText(1, 3).empty());
    stack().undo();
    EXPECT_EQ(window->table().cellText(1, 3), "");
}

TEST_F(TableHistoryTest, SensorIdTypingIsOneStepThatLeavesTheTableAlone) {
    typeRows({{"1", "10"}});
    const int steps = stack().count();
    // Each pass stands for a keystroke: the text changes, then is recorded. The four calls must
    // merge into one step, so a single undo goes from "K4021" to the empty text and not to "K402"
    // or "K40".
    for (const char* text : {"K", "K4", "K40", "K4021"}) {
        f().Edit1->setText(text);
        window->tableHistory().recordSensorIdTyping();
    }
    EXPECT_EQ(stack().count(), steps + 1);
    EXPECT_TRUE(window->tableHasUnsavedChanges());
    stack().undo();
    EXPECT_EQ(f().Edit1->text(), "");
    EXPECT_EQ(window->table().cellText(1, 1), "10");
}

// The stack holds three steps, "1", "10" and "later". Two undos take the newest first and leave
// the "1".
TEST_F(TableHistoryTest, UndoingAnOldStepKeepsLaterChangesElsewhere) {
    typeRows({{"1", "10"}});
    f().StringGrid1->item(5, 0)->setText("later");
    stack().undo();  // the later typing
    stack().undo();  // "10"
    EXPECT_EQ(window->table().cellText(1, 1), "");
    EXPECT_EQ(window->table().cellText(0, 1), "1");
}

TEST_F(TableHistoryTest, TableKnowsWhenItHoldsUnsavedChanges) {
    EXPECT_FALSE(window->tableHasUnsavedChanges());
    typeRows({{"1", "10"}});
    EXPECT_TRUE(window->tableHasUnsavedChanges());
    EXPECT_EQ(window->statusFields().tableText(), "Table: unsaved changes");

    dialogs.fileNames = {dir.filePath("saved.txt")};
    window->Saveas1Click();
    EXPECT_FALSE(window->tableHasUnsavedChanges());
    // The saved state is a place in the history: undoing past it makes the table differ from the
    // file, and redoing back to it makes the table count as saved again.
    stack().undo();
    EXPECT_TRUE(window->tableHasUnsavedChanges());
    stack().redo();
    EXPECT_FALSE(window->tableHasUnsavedChanges());

    dialogs.fileNames = {QString()};  // cancelled: nothing saved
    typeRows({{"2", "20"}});
    window->Saveas1Click();
    EXPECT_TRUE(window->tableHasUnsavedChanges());

    // The table is unsaved here, so the Yes is queued for the question before the file name. The
    // file still holds "1", which shows that the typed "2" was replaced.
    dialogs.answers = {Answer::Yes};
    dialogs.fileNames = {dir.filePath("saved.txt")};
    window->Open1Click();
    EXPECT_FALSE(window->tableHasUnsavedChanges());
    EXPECT_EQ(window->table().cellText(0, 1), "1");
}

// After a read the table matches the transmitter, so the rows typed before it no longer count as
// unsaved.
TEST_F(TableHistoryTest, ReadCountsAsLoaded) {
    linkTransmitter();
    typeRows({{"1", "10"}});
    window->ReadData1Click();
    EXPECT_FALSE(window->tableHasUnsavedChanges());
}

TEST_F(TableHistoryTest, OpenFileThatFailsIsUnsavedAndUndoable) {
    typeRows({{"1", "10"}});
    // Saving first clears the unsaved state, so only the failed open can set it again.
    dialogs.fileNames = {dir.filePath("saved.txt")};
    window->Saveas1Click();
    dialogs.answers = {Answer::Yes};
    dialogs.fileNames = {dir.filePath("missing.txt")};
    window->guarded([this] { window->Open1Click(); });
    EXPECT_EQ(window->table().cellText(0, 1), "");  // cleared before the file failed to open
    EXPECT_TRUE(window->tableHasUnsavedChanges());
    stack().undo();
    EXPECT_EQ(window->table().cellText(0, 1), "1");
}

// Derives from the fixture to share its helpers while its tests run under a suite name of their
// own.
class EndingTheProgram : public TableHistoryTest {};

TEST_F(EndingTheProgram, ClosingWithUnsavedChangesAsks) {
    typeRows({{"1", "10"}});
    struct Case {
        const char* name;
        Answer answer;
        QString fileName;  // for Save; empty cancels the save dialog
        bool closes;
    };
    // The cases share one window, so the one that closes it comes last; the first two must leave
    // it open with its changes still unsaved.
    const Case cases[] = {
        {"go back", Answer::Cancel, {}, false},
        {"save, dialog cancelled", Answer::Save, {}, false},
        {"discard", Answer::Discard, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->show();
        dialogs.answers = {c.answer};
        dialogs.fileNames = {c.fileName};
        // The count before closing shows that exactly one question is added. In the save case the
        // file dialog is not among the boxes counted.
        const std::size_t shown = dialogs.shown.size();
        window->close();
        ASSERT_EQ(dialogs.shown.size(), shown + 1);
        EXPECT_EQ(dialogs.shown.back().caption, "Unsaved calibration table");
        EXPECT_EQ(dialogs.shown.back().text,
                  "The calibration table has changes that were not saved.\r"
                  "Save them before the program ends?");
        EXPECT_EQ(dialogs.shown.back().buttons, Buttons::SaveDiscardCancel);
        EXPECT_EQ(window->isVisible(), !c.closes);
        EXPECT_EQ(window->table().cellText(0, 1), "1");
    }
}

TEST_F(EndingTheProgram, SavingOnCloseWritesTheFileAndCloses) {
    typeRows({{"1", "10"}});
    f().Edit1->setText("K1");
    dialogs.answers = {Answer::Save};
    dialogs.fileNames = {dir.filePath("on-close.txt")};
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Opened without text mode, so the CR LF line ends are compared as they were written: the
    // sensor ID first, then temperature, tab and value.
    QFile saved(dir.filePath("on-close.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "K1\r\n1\t10\r\n");
}

TEST_F(EndingTheProgram, ClosingASavedTableAsksNothing) {
    window->close();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(EndingTheProgram, CancelInTheInterfaceSearchAsksBeforeEnding) {
    typeRows({{"1", "10"}});
    dialogs.answers = {Answer::Cancel, Answer::Cancel};  // search cancelled, then "go back"
    window->OpenPort1Click();
    EXPECT_FALSE(terminated);
    EXPECT_FALSE(state.portOpen);
    EXPECT_EQ(dialogs.shown.back().caption, "Unsaved calibration table");
    EXPECT_EQ(f().BitBtn9->text(), "Open Port");

    portList = {};  // no Interface: the second box's Cancel ends the program
    // Ok answers the first box, Cancel the "Communication problem" box, and Discard the question
    // about the unsaved table. That question comes last, so the communication box is second from
    // the end.
    dialogs.answers = {Answer::Ok, Answer::Cancel, Answer::Discard};
    window->OpenPort1Click();
    EXPECT_EQ(dialogs.shown[dialogs.shown.size() - 2].caption, "Communication problem");
    EXPECT_TRUE(terminated);
    // The program ends without asking again when the window closes.
    const std::size_t shown = dialogs.shown.size();
    window->close();
    EXPECT_EQ(dialogs.shown.size(), shown);
}

}  // namespace
}  // namespace kaldra::testing
