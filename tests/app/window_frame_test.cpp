// What the window offers around its design: stale live readings, cells
// checked as typed, the status bar, one font, shortcuts,
// tooltips, help and the exports.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "app/main_window/cell_check.h"
#include "app/main_window/help_window.h"
#include "app/main_window/status_bar.h"
#include "app/shared/table_export.h"
#include "window_fixture.h"

namespace kaldra::testing {
namespace {

// Checks what the window shows and offers outside an exchange's own result, driving the fixture's
// window by direct handler calls and reading back widget texts, colours, tooltips and scripted
// dialogs. Live readings come from calling Timer1Timer by hand while faults are set in the
// simulator, so nothing waits for real time. The StaleReading tests start linked and with
// CheckBox1 on, but before any reply has arrived. CellCheck and WindowFrame start from the bare
// window with the port closed. The Markdown and CSV functions are tested without a window.
class StaleReading : public WindowFixture {
protected:
    void SetUp() override {
        linkTransmitter();
        f().CheckBox1->setChecked(true);
    }
    // Both marks must be absent: the text has the application's normal colour for this field and
    // there is no tooltip. False therefore means that at least one of them is set, which is why
    // the tooltip is also compared on its own below.
    bool looksCurrent() {
        const QPalette normal = QApplication::palette(f().Edit2);
        return f().Edit2->palette().color(QPalette::Text) == normal.color(QPalette::Text) &&
               f().Edit2->toolTip().isEmpty();
    }
};

TEST_F(StaleReading, MissedReplyGreysTheReadingAndCaptureRefusesIt) {
    window->Timer1Timer();
    const QString good = f().Edit2->text();
    EXPECT_TRUE(looksCurrent());

    // Three seconds after the good reading at 09:41:07, so the tooltip's time can only be that of
    // the last good reading and not that of the failure.
    timeOfDay = QTime(9, 41, 10);
    for (auto fault : {std::function<void()>([this] { simulator.faults().noReply = true; }),
                       std::function<void()>([this] {
                           // Without this the simulator would stay silent from the first round and
                           // the short reply would never be tried.
                           simulator.faults().noReply = false;
                           simulator.faults().shortReply = 10;
                       })}) {
        fault();
        window->Timer1Timer();
        EXPECT_EQ(f().Edit2->text(), good);
        EXPECT_FALSE(looksCurrent());
        EXPECT_EQ(f().Edit2->toolTip(), "Not current: the last good reading was at 09:41:07.");
        // The grid counts from row 0 without headings, the table from row 1 and with the column
        // first. Grid row 0 is therefore table row 1, and a capture would fill its capacitance
        // cell (1, 1), although the current cell is in column 0.
        f().StringGrid1->setCurrentCell(0, 0);
        window->BitBtn2Click();
        EXPECT_EQ(window->table().cellText(1, 1), "");
        EXPECT_EQ(dialogs.shown.back().caption, "Capture");
        EXPECT_TRUE(dialogs.lastText().startsWith("The live reading is not current"));
    }

    // noReply was already cleared by the second fault, so this removes the last one. The current
    // cell is unchanged, and the capture below fills the very cell that stayed empty.
    simulator.faults().shortReply.reset();
    window->Timer1Timer();
    EXPECT_TRUE(looksCurrent());
    window->BitBtn2Click();
    EXPECT_EQ(window->table().cellText(1, 1), f().Edit2->text().toStdString());
}

TEST_F(StaleReading, ANewMeasurementStartsWithoutACurrentReading) {
    window->BitBtn2Click();  // before the first reply
    EXPECT_TRUE(dialogs.lastText().startsWith("There is no current reading"));
    window->Timer1Timer();
    // Off and on again begins a new measurement. The good reading from before must not carry over,
    // or a capture could store a value the new measurement never delivered.
    f().CheckBox1->setChecked(false);
    f().CheckBox1->setChecked(true);
    EXPECT_FALSE(looksCurrent());  // the reading of the last measurement
    const std::size_t shown = dialogs.shown.size();
    window->BitBtn2Click();
    EXPECT_EQ(dialogs.shown.size(), shown + 1);
    EXPECT_EQ(window->table().cellText(1, 1), "");
}

class CellCheck : public WindowFixture {};

TEST_F(CellCheck, TextThatIsNoNumberShowsRedWithTheReason) {
    // An empty cell is no error, since unused rows are empty. "1,5" is one here because this
    // window's numbers take a decimal point.
    struct Case {
        const char* text;
        bool bad;
    } cases[] = {{"12.5", false}, {"-1.5e3", false}, {"", false},
                 {"abc", true},   {"1,5", true},     {"ERROR", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Grid row 2, column 1 is the cell the table calls column 1, row 3.
        QTableWidgetItem* item = f().StringGrid1->item(2, 1);
        item->setText(c.text);
        EXPECT_EQ(window->table().cellText(1, 3), c.text);  // kept as typed
        // A good cell has no foreground colour of its own, not merely a black one, so the role's
        // presence alone tells good from bad.
        EXPECT_EQ(item->data(Qt::ForegroundRole).isValid(), c.bad);
        EXPECT_EQ(
            item->toolTip(),
            c.bad ? QString("'%1' is not a valid floating point value").arg(c.text) : QString());
    }
}

TEST_F(CellCheck, TheEditorShowsABadNumberWhileItIsTyped) {
    QTableWidget* grid = f().StringGrid1;
    grid->setCurrentCell(0, 0);
    grid->editItem(grid->item(0, 0));
    // The open editor is a descendant of the grid, so it can be found only after editItem.
    auto* editor = grid->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // setText emits textChanged but not textEdited; a check tied to textEdited alone would not run
    // here.
    editor->setText("12x");
    EXPECT_EQ(editor->palette().color(QPalette::Text), problemColour());
    EXPECT_EQ(editor->toolTip(), "'12x' is not a valid floating point value");
    editor->setText("12");
    EXPECT_NE(editor->palette().color(QPalette::Text), problemColour());
    EXPECT_TRUE(editor->toolTip().isEmpty());
}

class WindowFrame : public WindowFixture {
protected:
    // Searches the actions attached to the window itself and compares with all shortcuts of each,
    // so a second key for the same action is found too. Null when none has the keys.
    QAction* actionFor(const QKeySequence& keys) {
        for (QAction* action : window->actions())
            if (action->shortcuts().contains(keys)) return action;
        return nullptr;
    }
    QTemporaryDir dir;
};

TEST_F(WindowFrame, OneFontForEveryControl) {
    EXPECT_EQ(window->font().family(), "Arial");
    EXPECT_EQ(window->font().pixelSize(), 17);
    // Reaches nested widgets as well. A font set in points reports a pixel size of -1 and fails
    // here.
    for (QWidget* control : window->findChildren<QWidget*>())
        EXPECT_EQ(control->font().pixelSize(), 17) << control->objectName().toStdString();
}

TEST_F(WindowFrame, StatusBarShowsPortTransmitterLaboratoryAndLastExchange) {
    WindowStatusBar& status = window->statusFields();
    EXPECT_EQ(status.portText(), "Port: closed");
    EXPECT_EQ(status.transmitterText(), "No transmitter");
    EXPECT_EQ(status.laboratoryText(), "Laboratory No. 7");
    linkTransmitter();
    EXPECT_EQ(status.portText(), QString("Port: ") + SIM_ENTRY.c_str());
    EXPECT_EQ(status.transmitterText(), "Orvix-7 (r5), serial 4711");
    // The window asks for the time through the fixture's function, so a change here shows in the
    // next exchange's text.
    timeOfDay = QTime(10, 2, 3);
    window->ReadData1Click();
    EXPECT_EQ(status.exchangeText(), "10:02:03 Read: calibration loaded");
    simulator.faults().noReply = true;
    window->ReadData1Click();
    EXPECT_EQ(status.exchangeText(), "10:02:03 Read failed");
    // On an open port this click closes it, and the linked transmitter goes with it.
    window->OpenPort1Click();
    EXPECT_EQ(status.portText(), "Port: closed");
    EXPECT_EQ(status.transmitterText(), "No transmitter");
}

TEST_F(WindowFrame, ShortcutsRunTheirButtons) {
    for (const QKeySequence& keys :
         {QKeySequence("Ctrl+O"), QKeySequence("Ctrl+S"), QKeySequence("Ctrl+R"),
          QKeySequence("F1"), QKeySequence("Ctrl+Z"), QKeySequence("Ctrl+Shift+Z")})
        EXPECT_NE(actionFor(keys), nullptr) << keys.toString().toStdString();

    dialogs.answers = {Answer::No};
    actionFor(QKeySequence("Ctrl+O"))->trigger();
    EXPECT_EQ(dialogs.shown.back().caption, "All cells will be overwritten!");
    // The proposed file name joins these two fields with an underscore: K1 and 22 give K1_22.
    f().Edit1->setText("K1");
    f().Edit3->setText("22");
    actionFor(QKeySequence("Ctrl+S"))->trigger();
    EXPECT_EQ(dialogs.lastProposedName, "K1_22");
    linkTransmitter();
    actionFor(QKeySequence("Ctrl+R"))->trigger();
    EXPECT_EQ(window->deviceImage(), simulator.state().image);
}

TEST_F(WindowFrame, EveryButtonHasATooltip) {
    for (QPushButton* button : window->findChildren<QPushButton*>())
        EXPECT_FALSE(button->toolTip().isEmpty()) << button->objectName().toStdString();
    for (QCheckBox* box : window->findChildren<QCheckBox*>())
        EXPECT_FALSE(box->toolTip().isEmpty()) << box->objectName().toStdString();
}

TEST_F(WindowFrame, F1ShowsTheOperatingSectionOfTheReadme) {
    actionFor(QKeySequence("F1"))->trigger();
    auto* help = window->findChild<HelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    // The rendered text has lost its Markdown marks, so it starts with the heading's words and not
    // with "##".
    const QString text = help->findChild<QTextBrowser*>()->toPlainText();
    EXPECT_TRUE(text.startsWith("Working in the window")) << text.left(80).toStdString();
    EXPECT_TRUE(text.contains("Ctrl+Z"));
}

TEST(MarkdownSection, RunsToTheNextHeadingOfItsLevel) {
    // The deeper "### Sub" stays inside "## One", while "## Two" of the same level ends it. Line
    // ends at the section's end are dropped, and a missing heading gives an empty text.
    const QString markdown = "# Title\n\n## One\ntext\n### Sub\nmore\n## Two\nother\r\n";
    EXPECT_EQ(markdownSection(markdown, "## One"), "## One\ntext\n### Sub\nmore");
    EXPECT_EQ(markdownSection(markdown, "## Two"), "## Two\nother");
    EXPECT_EQ(markdownSection(markdown, "## Three"), "");
}

TEST(TableCsv, RowsToTheLastFilledOneWithQuotedFields) {
    CalibrationTable table(',');
    table.setCellText(0, 1, "-60,0");
    table.setCellText(1, 1, "1204");
    table.setCellText(1, 3, "say \"x\";");
    const QString csv = tableCsv(table, csvSeparator(','));
    // With a decimal comma the separator is a semicolon, so -60,0 needs no quotes. Row 2 is empty
    // but lies before the last filled row and is kept as ";". In row 3 the quotes are doubled and
    // the field is enclosed in quotes.
    EXPECT_EQ(csv, "Dew Point [°C];Capacitance [pF]\r\n-60,0;1204\r\n;\r\n;\"say \"\"x\"\";\"\r\n");
    // Cells are single-byte text, the headings the program's own texts.
    table.setCellText(0, 2,
                      "\xB7"
                      "5");
    // Row 2 now holds the byte B7 and a 5, and must come out as U+00B7 and 5. The cell's literal
    // is split because \xB75 would be read as one escape.
    EXPECT_TRUE(tableCsv(table, csvSeparator(','))
                    .contains(QStringLiteral("\r\n\u00B7"
                                             "5;")));
    EXPECT_EQ(csvSeparator('.'), QChar(','));
}

TEST_F(WindowFrame, TableExportsAsCsv) {
    window->table().setCellText(0, 1, "-60.0");
    window->table().setCellText(1, 1, "1204");
    dialogs.fileNames = {dir.filePath("table.csv")};
    window->exportTableCsv();
    // Opened without text mode, so the \r\n line ends are compared as they stand in the file.
    QFile file(dir.filePath("table.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              "Dew Point [°C],Capacitance [pF]\r\n-60.0,1204\r\n");
}

TEST_F(WindowFrame, GraphSavesAsPngOnceThereIsOne) {
    dialogs.fileNames = {dir.filePath("graph.png")};
    window->saveGraphPicture();
    EXPECT_EQ(dialogs.shown.back().caption, "Save Graph");
    EXPECT_FALSE(QFile::exists(dir.filePath("graph.png")));

    window->Button1Click();
    window->saveGraphPicture();
    const QImage saved(dir.filePath("graph.png"));
    // An image that cannot be loaded has size 0 x 0, so this also shows that the file is a
    // readable picture.
    EXPECT_EQ(saved.size(), f().Image1->size());
    // With this policy the label's own actions form its context menu, so the menu needs both the
    // actions and the policy.
    EXPECT_FALSE(f().Image1->actions().isEmpty());
    EXPECT_EQ(f().Image1->contextMenuPolicy(), Qt::ActionsContextMenu);
}

}  // namespace
}  // namespace kaldra::testing
