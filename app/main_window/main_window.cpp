#include "app/main_window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QScreen>
#include <QTimer>

#include "app/main_window/cell_check.h"
#include "app/main_window/status_bar.h"
#include "app/main_window/table_history.h"
#include "app/shared/dialog_service.h"
#include "graph/calibration_graph.h"
#include "platform/decimal_separator.h"
#include "platform/single_byte_text.h"
#include "records/records_store.h"
#include "serial/serial_link.h"
#include "transmitter/transmitter_command.h"
#include "ui_main_window.h"
#include "workflow/exchange_runner.h"
#include "workflow/exchange_worker.h"
#include "workflow/reference_session.h"

namespace kaldra {

namespace {

constexpr const char* WINDOW_CAPTION = "Orvix Re-Calibrator (v2.0)";
constexpr int GRID_COLUMN_WIDTH = 165;
constexpr int GRID_ROW_HEIGHT = 24;
constexpr const char* CLOSE_DURING_EXCHANGE_TEXT =
    "The program is still talking to the transmitter.\rEnd it as soon as the exchange can "
    "stop safely?";
constexpr const char* CLOSE_DURING_EXCHANGE_CAPTION = "Exchange under way";

}  // namespace

QFont programFont() {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(17);
    return font;
}

TForm1::TForm1(WindowServices services, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TForm1>()),
      services_(std::move(services)),
      state_(services_.state),
      session_(std::make_unique<TransmitterSession>(services_.link)),
      table_(userDecimalSeparator()) {
    ui_->setupUi(this);
    setUpExchanges();
    // One font for every label, box and button, the Measure box included.
    setFont(programFont());
    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    timer1_->setInterval(MEASUREMENT_INTERVAL_MS);
    history_ = std::make_unique<TableHistory>(
        table_, TableHistory::SensorIdField{
                    .text = [this] { return ui_->Edit1->text(); },
                    .setText = [this](const QString& text) { ui_->Edit1->setText(text); }});
    setUpGrid();
    setUpColourBox();
    initGraph();
    connectHandlers();
    setUpFrame();
    setUpReference();
    fitToScreen();
    Form1Create();
}

// The Sensor ID field as bytes, one per character (ISO 8859-1); a character
// without a byte reads as "?" here, and a write or a save refuses it
// (sensorIdBytes).
std::string TForm1::sensorIdText() const {
    return singleByteBytesOrQuestionMark(ui_->Edit1->text());
}

void TForm1::setSensorIdText(const std::string& bytes) {
    ui_->Edit1->setText(singleByteText(bytes));
}

// The window's own members (the table, the Ui pointers, the state they
// serve) are gone before QWidget's destructor deletes the controls, and
// deleting them moves the focus. Nothing a control or the application
// signals from then on may reach this window's handlers.
TForm1::~TForm1() {
    timer1_->stop();
    if (qApp) QObject::disconnect(qApp, nullptr, this, nullptr);
    ui_->Edit1->removeEventFilter(this);
    ui_->StringGrid1->removeEventFilter(this);
    for (QObject* control : findChildren<QObject*>())
        QObject::disconnect(control, nullptr, this, nullptr);
    table_.setChangeListener(nullptr);
    // The station's window waits for its exchanges, on a worker that may be
    // this window's own; it goes before that worker does. The run's window
    // stops its run and waits for it.
    delete run_;
    delete station_;
    // The reference session polls on a worker of its own; it ends first.
    delete reference_;
    reference_ = nullptr;
    // Work handed to the workers that uses this window (the records store,
    // a History list being read) is done before the window goes.
    worker().finish();
    recordsWorker().finish();
    // Each of the store's connections is closed on the thread that opened it.
    if (records_)
        worker().run([store = std::move(records_)]() mutable { store.reset(); }, {}, nullptr);
    if (readingRecords_)
        recordsWorker().run([store = std::move(readingRecords_)]() mutable { store.reset(); }, {},
                            nullptr);
}

void TForm1::Form1Create() {
    setWindowTitle(QString::fromUtf8(WINDOW_CAPTION));
    // The table carries its heading row; the grid shows it as its header.
    showTable();
    // File dialogs open in the current working directory: the dialog service
    // starts both there.
    applyLinkView();
    openRecordsForHistory();
}

void TForm1::setUpGrid() {
    QTableWidget* grid = ui_->StringGrid1;
    grid->setColumnCount(CalibrationTable::COLUMNS);
    grid->setRowCount(CalibrationTable::LAST_DATA_ROW);
    grid->verticalHeader()->hide();
    // All 21 data rows and the heading fit the grid without scrolling.
    grid->verticalHeader()->setMinimumSectionSize(GRID_ROW_HEIGHT);
    grid->verticalHeader()->setDefaultSectionSize(GRID_ROW_HEIGHT);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setFixedHeight(GRID_ROW_HEIGHT);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setHighlightSections(false);
    for (int column = 0; column < CalibrationTable::COLUMNS; ++column)
        grid->setColumnWidth(column, GRID_COLUMN_WIDTH);
    grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                          QAbstractItemView::EditKeyPressed);
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int column = 0; column < CalibrationTable::COLUMNS; ++column)
            grid->setItem(row, column, new QTableWidgetItem());
    grid->setCurrentCell(0, 0);
    grid->installEventFilter(this);

    grid->setItemDelegate(new CellCheckDelegate(table_.decimalSeparator(), grid));

    table_.setChangeListener([this] { showTable(); });
    // Text typed into a cell is in the table at once, as one undo step.
    connect(grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (showingTable_) return;
        // Cell texts are single-byte text, as in the table file.
        editTable(QStringLiteral("Typing"), [this, item] {
            table_.setCellText(item->column(), item->row() + 1,
                               singleByteBytesOrQuestionMark(item->text()));
        });
    });
    connect(grid, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int, int) { table_.setCurrentRow(row + 1); });
}

void TForm1::showTable() {
    showingTable_ = true;
    QTableWidget* grid = ui_->StringGrid1;
    // The headings are the program's own texts, not file data.
    grid->setHorizontalHeaderLabels(
        {QString::fromStdString(table_.cellText(CalibrationTable::DEW_POINT_COLUMN, 0)),
         QString::fromStdString(table_.cellText(CalibrationTable::CAPACITANCE_COLUMN, 0))});
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= CalibrationTable::LAST_DATA_ROW;
         ++row) {
        for (int column = 0; column < CalibrationTable::COLUMNS; ++column) {
            const QString text = singleByteText(table_.cellText(column, row));
            QTableWidgetItem* item = grid->item(row - 1, column);
            if (item->text() != text) item->setText(text);
            showCellCheck(*item, table_.cellText(column, row));
        }
    }
    if (grid->currentRow() != table_.currentRow() - 1)
        grid->setCurrentCell(table_.currentRow() - 1, std::max(grid->currentColumn(), 0));
    showingTable_ = false;
}

// A cell whose text is no number shows in red, with the reason as tooltip.
void TForm1::showCellCheck(QTableWidgetItem& item, const std::string& text) {
    const std::optional<QString> problem = cellProblem(text, table_.decimalSeparator());
    const QString toolTip = problem.value_or(QString());
    if (item.toolTip() != toolTip) item.setToolTip(toolTip);
    const QVariant colour = problem ? QVariant(QBrush(problemColour())) : QVariant();
    if (item.data(Qt::ForegroundRole) != colour) item.setData(Qt::ForegroundRole, colour);
}

void TForm1::setUpColourBox() {
    // The standard colours of a colour drop-down, red selected.
    struct NamedColour {
        const char* name;
        QColor colour;
    };
    const NamedColour colours[] = {
        {"Black", QColor(0, 0, 0)},        {"Maroon", QColor(128, 0, 0)},
        {"Green", QColor(0, 128, 0)},      {"Olive", QColor(128, 128, 0)},
        {"Navy", QColor(0, 0, 128)},       {"Purple", QColor(128, 0, 128)},
        {"Teal", QColor(0, 128, 128)},     {"Gray", QColor(128, 128, 128)},
        {"Silver", QColor(192, 192, 192)}, {"Red", QColor(255, 0, 0)},
        {"Lime", QColor(0, 255, 0)},       {"Yellow", QColor(255, 255, 0)},
        {"Blue", QColor(0, 0, 255)},       {"Fuchsia", QColor(255, 0, 255)},
        {"Aqua", QColor(0, 255, 255)},     {"White", QColor(255, 255, 255)},
    };
    QComboBox* box = ui_->ColorBox1;
    for (const NamedColour& entry : colours) {
        QPixmap swatch(16, 12);
        swatch.fill(entry.colour);
        box->addItem(QIcon(swatch), QString::fromLatin1(entry.name), entry.colour);
    }
    box->setCurrentText(QStringLiteral("Red"));
}

void TForm1::connectHandlers() {
    auto wire = [this](QAbstractButton* button, void (TForm1::*handler)()) {
        connect(button, &QAbstractButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    wire(ui_->BitBtn1, &TForm1::BitBtn1Click);
    wire(ui_->BitBtn6, &TForm1::BitBtn6Click);
    wire(ui_->BitBtn7, &TForm1::BitBtn7Click);
    wire(ui_->BitBtn8, &TForm1::BitBtn8Click);
    wire(ui_->BitBtn3, &TForm1::Open1Click);
    wire(ui_->BitBtn5, &TForm1::Saveas1Click);
    wire(ui_->BitBtn9, &TForm1::OpenPort1Click);
    wire(ui_->BitBtn10, &TForm1::Connectdevice1Click);
    wire(ui_->BitBtn2, &TForm1::BitBtn2Click);
    wire(ui_->BitBtn11, &TForm1::ReadData1Click);
    wire(ui_->BitBtn12, &TForm1::Program1Click);
    wire(ui_->HistoryButton, &TForm1::History1Click);
    wire(ui_->StationButton, &TForm1::openStation);
    ui_->StationButton->setVisible(static_cast<bool>(services_.stationLine));
    wire(ui_->Button1, &TForm1::Button1Click);
    wire(ui_->Button2, &TForm1::Button2Click);
    wire(ui_->Button5, &TForm1::Button5Click);
    wire(ui_->CheckBox2, &TForm1::CheckBox2Click);
    // The Measure box's handler runs on every change of its ticked state,
    // whether the operator or the program changes it.
    connect(ui_->CheckBox1, &QCheckBox::toggled, this,
            [this] { guarded([this] { CheckBox1Click(); }); });
    connect(timer1_, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(); }); });
    auto wireEdit = [this](QLineEdit* edit, void (TForm1::*handler)()) {
        connect(edit, &QLineEdit::textChanged, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    wireEdit(ui_->Edit6, &TForm1::Edit6Change);
    wireEdit(ui_->Edit7, &TForm1::Edit7Change);
    wireEdit(ui_->Edit8, &TForm1::Edit8Change);
    wireEdit(ui_->Edit9, &TForm1::Edit9Change);
    ui_->Edit1->installEventFilter(this);
    connect(ui_->Edit1, &QLineEdit::textEdited, this, [this] { history_->recordSensorIdTyping(); });
    // Leaving the grid: the focus moves from the grid (or its cell editor)
    // to a control outside it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        auto inGrid = [this](QWidget* widget) {
            return widget && (widget == ui_->StringGrid1 || ui_->StringGrid1->isAncestorOf(widget));
        };
        if (inGrid(old) && !inGrid(now) && now && now->window() == this)
            guarded([this] { StringGrid1Exit(); });
    });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->Edit1) {
        // Focus that comes and goes with a message box or another window is
        // no entry into the field.
        if (event->type() == QEvent::FocusIn) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                guarded([this] { Edit1Enter(); });
        } else if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                guarded([this] { Edit1Exit(); });
        } else if (event->type() == QEvent::MouseButtonPress && ui_->Edit1->hasFocus()) {
            // A click into the field that already has the focus asks again;
            // a click that brings the focus is asked by the focus change.
            guarded([this] { Edit1Enter(); });
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        services_.dialogs.message(errorText(error), QCoreApplication::applicationName(),
                                  Buttons::Ok);
    }
}

void TForm1::applyLinkView() {
    const ControlStates controls = controlStatesFor(view_);
    Ui::TForm1& f = *ui_;
    f.Label2->setVisible(controls.portLabel);
    f.BitBtn9->setText(QString::fromLatin1(controls.portButtonCaption.c_str()));
    f.GroupBox3->setVisible(controls.transmitterGroup);
    f.BitBtn10->setText(QString::fromLatin1(controls.linkButtonCaption.c_str()));
    f.Label3->setVisible(controls.deviceLabel);
    f.Label6->setVisible(controls.serialNumber);
    f.Edit3->setVisible(controls.serialNumber);
    f.CheckBox1->setVisible(controls.measureBox);
    f.Edit2->setVisible(controls.liveReading);
    f.Label4->setVisible(controls.liveReading);
    f.BitBtn2->setVisible(controls.liveReading);
    f.BitBtn11->setVisible(controls.readWriteButtons);
    f.BitBtn12->setVisible(controls.readWriteButtons);
    f.Label1->setVisible(controls.sensorId);
    f.Edit1->setVisible(controls.sensorId);
    f.Label5->setVisible(controls.progress);
    f.ProgressBar1->setVisible(controls.progress);
    f.OutcomeLabel->setVisible(controls.outcome);
    f.GroupBox4->setVisible(controls.lastCalibration);
    {
        // The tick follows the state. Its handler is not run for this: the
        // handlers that start or stop a measurement tick and untick it
        // themselves, in the order the transmitter is sent its commands.
        const QSignalBlocker quiet(f.CheckBox1);
        f.CheckBox1->setChecked(controls.measureBoxChecked);
    }
    if (!controls.timerRunning)
        timer1_->stop();
    else if (!timer1_->isActive())
        timer1_->start();
    showStatus();
}

void TForm1::setState(LinkState state) {
    view_.state = state;
    applyLinkView();
}

void TForm1::exchange(const std::function<void()>& begin) {
    if (exchanges_->running()) return;
    // The last write's outcome is left behind by whatever the operator does next.
    forgetWriteOutcome();
    // A tick takes a second at most; what is typed meanwhile is held back,
    // not lost.
    awaitMeasurementTick();
    exchanges_->start(begin);
}

bool TForm1::exchangeRunning() const {
    return exchanges_->running();
}

void TForm1::setUpExchanges() {
    exchanges_ = new ExchangeRunner(
        worker(), services_.pauses,
        [this](std::exception_ptr error) { guarded([error] { std::rethrow_exception(error); }); },
        this);
    connect(exchanges_, &ExchangeRunner::ended, this, [this] {
        // Whatever the exchange was, a port that has gone ends it here. The
        // port is looked at on the worker, the one thread that touches it.
        worker().run([&session = *session_] { session.checkInterface(); },
                     [this](std::exception_ptr) {
                         if (!exchanges_->running() && state_.portOpen && session_->interfaceLost())
                             interfaceDisconnected();
                         finishPendingClose();
                     },
                     this);
    });
    // In the exchange field: the status bar's fields fill its whole width, so
    // a temporary message there would not be seen.
    connect(exchanges_, &ExchangeRunner::waitingAfterCutOff, this,
            [this](int seconds) { reportExchange(QString(CUT_OFF_WAIT_TEXT).arg(seconds)); });
}

// Closing during an exchange, the station's included, asks first, then waits
// for the exchanges to come to a point where they may stop (a write is never
// cut off once its first byte is out) and for what they came to to be shown.
// Then it asks what to do with unsaved changes of the table, stops a running
// measurement and closes the port.
void TForm1::closeEvent(QCloseEvent* event) {
    // A calibration run is stopped (where it can be resumed) through its own
    // window, which asks first; the program ends with the next close.
    if (run_ && run_->running()) {
        event->ignore();
        run_->show();
        run_->raise();
        run_->close();
        return;
    }
    const auto stationRunning = [this] { return station_ && station_->exchangesRunning(); };
    if ((exchanges_->running() || stationRunning()) && !closePending_) {
        event->ignore();
        if (services_.dialogs.message(CLOSE_DURING_EXCHANGE_TEXT, CLOSE_DURING_EXCHANGE_CAPTION,
                                      Buttons::YesNo) != Answer::Yes)
            return;
        closePending_ = true;
        exchanges_->requestStop();
        if (station_) station_->requestStop();
        reportExchange("Ending the program once the exchange can stop ...");
        // They may have ended while the question was open.
        if (!exchanges_->running() && !stationRunning()) finishPendingClose();
        return;
    }
    if (exchanges_->running() || tickRunning_ || stationRunning()) {
        closePending_ = true;
        // Writes the station began since: the program is still to end.
        if (stationRunning()) station_->requestStop();
        event->ignore();
        return;
    }
    closePending_ = false;
    if (!endConfirmed_ && !settleUnsavedTable(END_OF_PROGRAM_QUESTION)) {
        event->ignore();
        return;
    }
    endConfirmed_ = true;
    guarded([this] {
        if (state_.measuring) stopMeasurement();
        if (state_.portOpen) {
            exchanges_->send([&session = *session_] { session.closePort(); });
        }
    });
    event->accept();
}

// A tick takes a second at most. What the operator types meanwhile waits in
// the queue and arrives once the port is free.
void TForm1::awaitMeasurementTick() {
    while (tickRunning_)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::WaitForMoreEvents);
}

ExchangeWorker& TForm1::worker() {
    if (services_.worker) return *services_.worker;
    if (!inlineWorker_) inlineWorker_ = std::make_unique<InlineExchangeWorker>();
    return *inlineWorker_;
}

void TForm1::finishPendingClose() {
    if (closePending_) QTimer::singleShot(0, this, &QWidget::close);
}

}  // namespace kaldra
