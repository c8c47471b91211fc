// The frame around the window's design area: the arrangement of its groups
// for the room there is, the scroll area for a screen smaller still, the status bar,
// shortcuts and tooltips, the context menus that export the table and the
// graph, the help window, and the table's undo history and unsaved state.

#include <QAction>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>

#include "app/main_window/help_window.h"
#include "app/main_window/main_window.h"
#include "app/main_window/status_bar.h"
#include "app/main_window/table_history.h"
#include "app/shared/dialog_service.h"
#include "app/shared/table_export.h"
#include "app/shared/window_arrangement.h"
#include "graph/calibration_graph.h"
#include "platform/file_name_part.h"
#include "ui_main_window.h"

namespace kaldra {

namespace {

// Places the design area's groups for the area's size (arrangeWindow); asks
// for the design size and for no less than the groups need.
class DesignAreaLayout : public QLayout {
public:
    DesignAreaLayout(QWidget* area, std::function<void(QSize)> arrange)
        : QLayout(area), arrange_(std::move(arrange)) {
        // Without margins the groups may use the area up to its edges; setGeometry hands on the
        // full size and subtracts nothing.
        setContentsMargins(0, 0, 0, 0);
    }
    ~DesignAreaLayout() override = default;

    // The groups are the area's children, placed by arrange_, not items.
    void addItem(QLayoutItem* item) override { delete item; }
    // With no items reported, Qt's layout code finds nothing to place by itself, so the positions
    // of the groups come from arrange_ alone.
    QLayoutItem* itemAt(int) const override { return nullptr; }
    QLayoutItem* takeAt(int) override { return nullptr; }
    int count() const override { return 0; }

    QSize sizeHint() const override { return DESIGN_AREA; }
    // The scroll area does not shrink the design area below this size. In a smaller viewport the
    // scroll bars appear, so arrangeWindow is not asked to fit the groups into less.
    QSize minimumSize() const override { return smallestWindowArea(); }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }
    void setGeometry(const QRect& rect) override {
        // The base class stores the rectangle, which geometry() then returns.
        QLayout::setGeometry(rect);
        // Only the size is passed on, because the groups are children of the area and their
        // coordinates start at its own top left corner.
        arrange_(rect.size());
    }

private:
    std::function<void(QSize)> arrange_;
};

const QString UNSAVED_CAPTION = QStringLiteral("Unsaved calibration table");
const QString NO_GRAPH_TEXT =
    QStringLiteral("There is no graph to save yet.\rPlot the table or the model first.");
const QString NO_GRAPH_CAPTION = QStringLiteral("Save Graph");

}  // namespace

// Needs ui_, history_ and state_ in place. graph_ must exist before the first layout pass, since
// arrangeDesignArea resizes it without a check.
void TForm1::setUpFrame() {
    // Taking the widget out first keeps it alive: setCentralWidget below would otherwise delete
    // the old central widget, and every control with it. The scroll area owns it from setWidget
    // on.
    QWidget* design = takeCentralWidget();
    design->setAutoFillBackground(true);
    // Constructing the layout on the widget installs it there, and the widget owns it. From then
    // on each resize of the design area ends in arrangeDesignArea.
    new DesignAreaLayout(design, [this](QSize size) { arrangeDesignArea(size); });
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("DesignScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The design area follows the viewport's size, so enlarging the window rearranges the groups.
    // Otherwise the area would keep its own size and only be scrolled.
    scroll->setWidgetResizable(true);
    scroll->setWidget(design);
    setCentralWidget(scroll);

    // Created before the connection below, whose handler uses status_ without checking it.
    status_ = std::make_unique<WindowStatusBar>(*statusBar(), state_.laboratoryNumber);
    // The stack signals only when its clean state changes; clean means saved, hence the negation.
    connect(&history_->undoStack(), &QUndoStack::cleanChanged, this,
            [this](bool clean) { status_->showUnsavedTable(!clean); });
    setUpActions();
    setUpToolTips();
}

void TForm1::arrangeDesignArea(QSize size) {
    const WindowArrangement arrangement = arrangeWindow(size);
    Ui::TForm1& f = *ui_;
    f.GroupBox1->setGeometry(arrangement.calibrationData);
    f.GroupBox2->setGeometry(arrangement.interfaceGroup);
    f.GroupBox3->setGeometry(arrangement.transmitter);
    f.GroupBox5->setGeometry(arrangement.graphGroup);
    f.GroupBox4->setGeometry(arrangement.lastCalibration);
    // Only the height follows the arrangement; the grid keeps the width the design gave it.
    f.StringGrid1->resize(f.StringGrid1->width(), arrangement.gridHeight);
    // The buttons keep their horizontal places and move together to one common top, as do the file
    // buttons below.
    for (QWidget* button : {f.BitBtn7, f.BitBtn8, f.BitBtn6})
        button->move(button->x(), arrangement.rowButtonsTop);
    for (QWidget* button : {f.BitBtn3, f.BitBtn5, f.BitBtn1})
        button->move(button->x(), arrangement.fileButtonsTop);
    f.Image1->setGeometry(arrangement.picture);
    // The graph is kept at the size of the control that shows it, so both change in the same pass.
    graph_->resize(arrangement.picture.size());
}

// On a screen smaller than the design the window takes the whole screen and
// its groups close up (a screen smaller still scrolls); otherwise it opens at
// its design size, centred.
void TForm1::fitToScreen() {
    // The window has to hold the design area, the reference panel's width beside it and the status
    // bar's height below it.
    const QSize wanted(DESIGN_AREA.width() + referencePanelWidth(),
                       DESIGN_AREA.height() + statusBar()->sizeHint().height());
    // Without a screen there is nothing to centre on, so only the size is set.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        resize(wanted);
        return;
    }
    const QRect available = screen->availableGeometry();
    // Both directions must fit, and an exact fit counts. A wanted 1000 x 700 on an available 1280
    // x 680 fails on the height, so it is cut to 1000 x 680 below and the window is maximized.
    if (wanted.width() <= available.width() && wanted.height() <= available.height()) {
        resize(wanted);
        move(centredIn(wanted, available));
        return;
    }
    resize(wanted.boundedTo(available.size()));
    // The available area need not start at 0, 0: a task bar at the top or left shifts it.
    move(available.topLeft());
    // Adding the flag keeps whatever other state the window already has.
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TForm1::setUpActions() {
    auto shortcut = [this](const QString& text, const QList<QKeySequence>& keys,
                           void (TForm1::*handler)()) {
        auto* action = new QAction(text, this);
        action->setShortcuts(keys);
        // The handler pointer is captured by value because the action outlives this call. Running
        // it through guarded turns an error into a message box instead of letting it escape into
        // Qt's event loop.
        connect(action, &QAction::triggered, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
        // Being the action's parent only settles ownership; the shortcut works because the action
        // is also added to the window.
        addAction(action);
        return action;
    };
    shortcut(QStringLiteral("Open File"), {QKeySequence(Qt::CTRL | Qt::Key_O)},
             &TForm1::Open1Click);
    shortcut(QStringLiteral("Save File"), {QKeySequence(Qt::CTRL | Qt::Key_S)},
             &TForm1::Saveas1Click);
    shortcut(QStringLiteral("Read"), {QKeySequence(Qt::CTRL | Qt::Key_R)}, &TForm1::ReadData1Click);
    shortcut(QStringLiteral("Help"), {QKeySequence(Qt::Key_F1)}, &TForm1::showHelp);

    // Actions made by the stack enable and disable themselves with what can be undone or redone,
    // and append the step's name to the prefix given here.
    QAction* undo = history_->undoStack().createUndoAction(this, QStringLiteral("Undo"));
    undo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Z)});
    QAction* redo = history_->undoStack().createRedoAction(this, QStringLiteral("Redo"));
    redo->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    addAction(undo);
    addAction(redo);

    auto* exportCsv = new QAction(QStringLiteral("Export Table as CSV..."), this);
    connect(exportCsv, &QAction::triggered, this,
            [this] { guarded([this] { exportTableCsv(); }); });
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    ui_->StringGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The menu holds the same undo and redo objects as the window, so both places agree on text
    // and enabled state.
    ui_->StringGrid1->addActions({undo, redo, separator, exportCsv});

    auto* savePicture = new QAction(QStringLiteral("Save Graph as PNG..."), this);
    connect(savePicture, &QAction::triggered, this,
            [this] { guarded([this] { saveGraphPicture(); }); });
    ui_->Image1->setContextMenuPolicy(Qt::ActionsContextMenu);
    ui_->Image1->addAction(savePicture);
}

void TForm1::setUpToolTips() {
    Ui::TForm1& f = *ui_;
    const std::pair<QWidget*, const char*> tips[] = {
        {f.StringGrid1,
         "Reference points: dew point in °C against capacitance in pF.\n"
         "Right-click: undo, redo, export as CSV. Ctrl+Z undoes, Ctrl+Shift+Z redoes."},
        {f.BitBtn7, "Insert an empty row above the current row"},
        {f.BitBtn8, "Compute the current row's capacitance from its neighbours"},
        {f.BitBtn6, "Delete the current row; the rows below move up"},
        {f.BitBtn3, "Load a calibration text file into the table (Ctrl+O)"},
        {f.BitBtn5, "Save the table and the sensor ID as a text file (Ctrl+S)"},
        {f.BitBtn1, "Empty every row of the table"},
        {f.BitBtn9, "Find the Interface and open its port, or close it"},
        {f.StationButton, "Write several transmitters at once, each behind its own Interface"},
        {f.BitBtn10, "Link the transmitter on the Interface, or unlink it"},
        {f.CheckBox1, "Show the transmitter's live capacitance every 3 seconds"},
        {f.BitBtn2, "Copy the live capacitance into the current row"},
        {f.BitBtn11, "Read the transmitter's calibration into the table (Ctrl+R)"},
        {f.BitBtn12, "Write the table's calibration to the transmitter and verify it"},
        {f.HistoryButton,
         "The calibration records: load a record's table, save its certificate or report,\n"
         "restore it (to a linked transmitter); when each transmitter is due for calibration\n"
         "again; the login attempts of the station"},
        {f.CheckBox2, "Take the axis ranges from the table"},
        {f.Button1, "Plot the table in the chosen colour"},
        {f.Button2, "Empty the picture"},
        {f.Button5, "Plot the calibration model built from the table"},
        {f.Image1, "Right-click to save the graph as PNG"},
    };
    // The tips contain the degree sign, so they are decoded as UTF-8.
    for (const auto& [control, tip] : tips) control->setToolTip(QString::fromUtf8(tip));
}

void TForm1::showStatus() {
    // Calls that come before setUpFrame has created the status bar's fields do nothing.
    if (!status_) return;
    // A closed port or an unlinked transmitter is passed as an empty text, whatever the label
    // still says.
    status_->showPort(state_.portOpen ? ui_->Label2->text() : QString());
    status_->showTransmitter(state_.transmitterLinked ? ui_->Label3->text() : QString(),
                             ui_->Edit3->text());
}

void TForm1::reportExchange(const QString& outcome) {
    status_->showExchange(outcome, services_.timeOfDay());
    showStatus();
}

// A reading that is not current is greyed, with the time of the last good
// one as its tooltip.
void TForm1::showLiveReading() {
    // Starts from the application's palette, not the field's own, so a grey left by an earlier
    // stale reading disappears once the reading is current again.
    QPalette palette = QApplication::palette(ui_->Edit2);
    if (!liveReading_.isCurrent())
        palette.setColor(QPalette::Text, palette.color(QPalette::Disabled, QPalette::Text));
    ui_->Edit2->setPalette(palette);
    ui_->Edit2->setToolTip(liveReading_.staleToolTip());
}

void TForm1::editTable(const QString& step, const std::function<void()>& change) {
    history_->record(step, change);
}

void TForm1::loadTable(const QString& step, const std::function<void()>& change) {
    history_->record(step, change);
    // Marked only after the step is recorded, since recording it would make the table unsaved
    // again. An error leaving record skips this line.
    history_->markSaved();
}

bool TForm1::tableHasUnsavedChanges() const {
    return history_->hasUnsavedChanges();
}

bool TForm1::settleUnsavedTable(const QString& question) {
    if (!tableHasUnsavedChanges()) return true;
    const Answer answer = services_.dialogs.message(
        QStringLiteral("The calibration table has changes that were not saved.\r") + question,
        UNSAVED_CAPTION, Buttons::SaveDiscardCancel);
    if (answer == Answer::Discard) return true;
    // Any answer other than Save or Discard counts as going back.
    if (answer != Answer::Save) return false;
    guarded([this] { Saveas1Click(); });
    // The handler returns nothing, so success is judged by the table's state: a cancelled file
    // dialog or a failed save leaves the changes unsaved, and the caller must not go on.
    return !tableHasUnsavedChanges();
}

// The sensor ID and the serial number, made safe as certificate names are:
// a proposed name never leads out of the folder the operator chose.
QString TForm1::proposedFileName() const {
    // An ID of S1 and a serial number of 204, if fileNamePart leaves them as they are, give
    // S1_204; the extension is passed to the dialog separately.
    return QString::fromStdString(fileNamePart(sensorIdText()) + "_" +
                                  fileNamePart(ui_->Edit3->text().toStdString()));
}

void TForm1::exportTableCsv() {
    const std::optional<QString> path = services_.dialogs.saveFileName(
        proposedFileName(), QStringLiteral("*.csv"), QStringLiteral("csv"));
    if (!path) return;
    // The field separator depends on the table's decimal separator, as a decimal comma could not
    // be told from a comma between fields.
    const QString csv = tableCsv(table_, csvSeparator(table_.decimalSeparator()));
    // An export does not touch history_, so unsaved changes still count as unsaved afterwards.
    saveFileBytes(*path, csv.toUtf8());
}

void TForm1::saveGraphPicture() {
    // Checked before a file name is asked for, so the operator does not choose one in vain.
    if (!graph_->hasPicture()) {
        services_.dialogs.message(NO_GRAPH_TEXT, NO_GRAPH_CAPTION, Buttons::Ok);
        return;
    }
    const std::optional<QString> path = services_.dialogs.saveFileName(
        proposedFileName(), QStringLiteral("*.png"), QStringLiteral("png"));
    if (!path) return;
    savePng(*path, graph_->picture());
}

void TForm1::showHelp() {
    // Created at the first request and reused afterwards; the main window owns it as its parent.
    if (!help_) help_ = new HelpWindow(this);
    help_->show();
    // A help window that is already open may lie behind others, where show alone would not bring
    // it forward.
    help_->raise();
    help_->activateWindow();
}

}  // namespace kaldra
