/*
 * Calibrates several transmitters side by side: finds them on the named ports, measures them,
 * captures readings into one grid, writes and restores their calibrations and saves the
 * certificates. Exchanges run on services_.worker; the long tasks come back through conclude(),
 * which shows how they ended. Entry i of stationPlaces_ is row i of places_ and column i + 1 of
 * the grid, whose column 0 holds the dew points they share. busy_ keeps the long tasks from
 * overlapping, while measuring ticks have a flag of their own.
 */
#include "app/station/station_window.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/reference/reference_panel.h"
#include "app/shared/dialog_service.h"
#include "app/shared/table_export.h"
#include "app/shared/table_file_questions.h"
#include "calibration/calibration_file.h"
#include "calibration/calibration_table.h"
#include "calibration/image_decoding.h"
#include "calibration/number_text.h"
#include "calibration/table_plausibility.h"
#include "platform/single_byte_text.h"
#include "reference/plateau_capture.h"
#include "serial/port_listing.h"
#include "transmitter/transmitter_command.h"
#include "workflow/live_reading.h"
#include "workflow/reference_session.h"
#include "workflow/station.h"
#include "workflow/user_interface_thread.h"

namespace kaldra {

namespace {

// The bar's end, in steps. stepProgress() stops there and a verified write jumps to it, so an
// exchange of fewer steps still ends with a full bar.
constexpr int PROGRESS_FULL = 100;
constexpr const char* RESTORE_CAPTION = "Restore the calibration";
constexpr const char* DOUBTFUL_TABLES_TEXT =
    "These tables do not look like a sensor's calibration:";

// For cells the operator must not edit. The Sensor ID is left an ordinary item, because it may be
// typed over and sensorIdOf() reads it back for the write.
QTableWidgetItem* fixedItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

QStringList portsOf(const QString& text) {
    // Splits at runs of blanks, commas and semicolons: "COM3, COM4;COM5" gives three names, and
    // separators at either end give no empty one.
    return text.split(QRegularExpression(QStringLiteral("[\\s,;]+")), Qt::SkipEmptyParts);
}

// The first line of a workflow text (its lines are separated by '\r').
QString firstLine(const std::string& text) {
    // Without a '\r' find() gives npos, and substr() then takes the whole text.
    return QString::fromStdString(text.substr(0, text.find('\r')));
}

}  // namespace

// One Interface of the station with the transmitter linked behind it.
struct StationWindow::Place {
    // In the bytes of QFile::encodeName(); decodeName() turns them back wherever the port is
    // shown.
    std::string port;
    // Declared before the session, which is built on this line's link. Members are destroyed in
    // reverse order, so the session goes first; keep them in this order.
    std::unique_ptr<StationLine> line;
    // Its exchanges run on the station's threads; the window reads what they
    // leave once they are back.
    std::unique_ptr<TransmitterSession> session;
    // Made by showPlaces() with the place's row number, so it is right only as long as the places
    // keep their order.
    std::unique_ptr<PlaceObserver> observer;
    // Decides whether the place gets a row at all. An Interface that answers without a transmitter
    // behind it keeps its row, which shows the failure.
    bool interfaceAnswered = false;
    // Decides whether the place is measured and written. Set by the search; cleared when the
    // Interface is lost or the transmitter turns up on several ports.
    bool linked = false;
    IdentityRecord identity;  // as shown
    // Only fills the cell in places_. The write takes the cell's text, which the operator or an
    // opened file may have changed.
    std::string sensorId;     // as read from the transmitter
    QString failure;          // why it is not linked
    // The last reading while measuring, and whether it is current (the last
    // Measure got a whole reply).
    std::optional<std::int32_t> live;
    bool liveCurrent = false;
    QString readNote;  // the read on finding it: not made, or not recorded
    std::optional<StationResult> written;
};

// Shows one place's exchange on its row: status text and progress bar. The
// exchange runs on a thread of its own; what it shows goes to the window's.
class StationWindow::PlaceObserver : public ExchangeObserver {
public:
    PlaceObserver(StationWindow& window, int index) : window_(window), index_(index) {}

    void showStatusText(const std::string& text) override {
        // The text is captured by value, since the change may run after the caller's string is
        // gone.
        show([this, text] { window_.setState(index_, QString::fromStdString(text)); });
    }
    void resetProgress() override {
        show([this] {
            // The row may have lost its bar by the time the change runs; progressBar() then gives
            // null and the change is dropped.
            if (QProgressBar* bar = window_.progressBar(index_)) bar->setValue(0);
        });
    }
    void stepProgress() override {
        show([this] {
            if (QProgressBar* bar = window_.progressBar(index_))
                bar->setValue(std::min(bar->value() + 1, PROGRESS_FULL));
        });
    }

private:
    void show(std::function<void()> change) { showOnUserInterface(window_, std::move(change)); }

    StationWindow& window_;
    int index_;
};

StationWindow::StationWindow(StationServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
    setWindowTitle(QStringLiteral("Calibration Station"));
    auto* layout = new QVBoxLayout(this);

    auto* portsRow = new QHBoxLayout;
    portsRow->addWidget(new QLabel(QStringLiteral("Ports:")));
    ports_ = new QLineEdit;
    ports_->setToolTip(QStringLiteral("The ports to ask for an Interface, separated by spaces"));
    std::vector<std::string> listed;
    // Without a list of ports the field stays empty, and findInterfaces() puts the fallback ports
    // in.
    if (services_.listPorts && services_.listPorts(listed)) {
        QStringList names;
        for (const std::string& port : listed) names << QFile::decodeName(port.c_str());
        ports_->setText(names.join(' '));
    }
    portsRow->addWidget(ports_, 1);
    find_ = new QPushButton(QStringLiteral("Find Interfaces"));
    portsRow->addWidget(find_);
    layout->addLayout(portsRow);

    places_ = new QTableWidget(0, PlaceColumns);
    places_->setHorizontalHeaderLabels({"Port", "Transmitter", "Serial Number", "Sensor ID",
                                        "Table", "State", "Progress", "C [pF]"});
    places_->horizontalHeader()->setSectionResizeMode(StateColumn, QHeaderView::Stretch);
    // Room for a whole reading, never elided.
    places_->horizontalHeader()->setSectionResizeMode(CapacitanceColumn,
                                                      QHeaderView::ResizeToContents);
    places_->verticalHeader()->setVisible(false);
    layout->addWidget(places_, 1);

    // Starts with the dew point column alone; showPlaces() adds one column for each place. Grid
    // row 0 is row 1 of a CalibrationTable, whose row 0 holds the headings.
    grid_ = new QTableWidget(CalibrationTable::LAST_DATA_ROW, 1);
    grid_->setHorizontalHeaderLabels({"Dew Point\n[°C]"});
    grid_->horizontalHeader()->setDefaultSectionSize(120);
    layout->addWidget(grid_, 2);

    auto* measuring = new QHBoxLayout;
    measure_ = new QCheckBox(QStringLiteral("Measure"));
    measure_->setToolTip(QStringLiteral("Read every linked transmitter's capacitance live"));
    capture_ = new QPushButton(QStringLiteral("Capture"));
    capture_->setToolTip(QStringLiteral(
        "Put each transmitter's plateau (or live reading) into its column, in the selected row"));
    automatic_ = new QCheckBox(QStringLiteral("Automatic"));
    automatic_->setToolTip(
        QStringLiteral("Capture each new stable plateau into the next empty row"));
    referenceLabel_ = new QLabel;
    measuring->addWidget(measure_);
    measuring->addWidget(capture_);
    measuring->addWidget(automatic_);
    measuring->addWidget(referenceLabel_, 1);
    layout->addLayout(measuring);

    auto* buttons = new QHBoxLayout;
    status_ = new QLabel;
    buttons->addWidget(status_, 1);
    writeAll_ = new QPushButton(QStringLiteral("Write All"));
    certificates_ = new QPushButton(QStringLiteral("Save Certificates..."));
    run_ = new QPushButton(QStringLiteral("Run procedure…"));
    run_->setToolTip(
        QStringLiteral("Hand the ports over to an unattended calibration run of a procedure file"));
    buttons->addWidget(writeAll_);
    buttons->addWidget(certificates_);
    buttons->addWidget(run_);
    layout->addLayout(buttons);

    connect(find_, &QPushButton::clicked, this, [this] { findInterfaces(); });
    connect(writeAll_, &QPushButton::clicked, this, [this] { writeAllTransmitters(); });
    connect(certificates_, &QPushButton::clicked, this, [this] { saveCertificates(); });
    connect(run_, &QPushButton::clicked, this, [this] { handOverToRun(); });
    tick_ = new QTimer(this);
    // With a reference, the length of its stability window sets the pace. Without one no plateau
    // is followed, and the fixed interval serves.
    tick_->setInterval(services_.reference
                           ? measurementIntervalMs(services_.reference->stabilitySettings().minutes)
                           : MEASUREMENT_INTERVAL_MS);
    connect(tick_, &QTimer::timeout, this, [this] { measureOnce(); });
    // toggled also fires when code calls setChecked(false). Closing the window, writing and
    // handing over to a run all stop the measuring that way, so box and state stay in step.
    connect(measure_, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            startMeasuring();
        else
            stopMeasuring();
    });
    connect(capture_, &QPushButton::clicked, this, [this] {
        // currentRow() is -1 when no cell is selected, which is taken as the first row. After a
        // capture the selection moves one row down, and on the last row it stays where it is.
        const int row = std::max(grid_->currentRow(), 0);
        if (services_.reference ? captureInto(row, true) : captureLiveInto(row))
            grid_->setCurrentCell(std::min(row + 1, grid_->rowCount() - 1),
                                  std::max(grid_->currentColumn(), 0));
    });
    // The reference sends its dew points on its own, apart from the measuring ticks, so they have
    // their own way in. takeDewPoint() drops those that come while no plateau is followed.
    if (services_.reference)
        connect(services_.reference, &ReferenceSession::dewPointRead, this,
                [this](std::int64_t atUs, double dewPointC) { takeDewPoint(atUs, dewPointC); });
    updateButtons();
    resize(1000, 720);
}

StationWindow::~StationWindow() {
    // Never left measuring, however the window goes.
    stopMeasuring();
    // The work handed over uses the places.
    services_.worker.finish();
}

void StationWindow::reject() {
    // The running task will report to this window, so it must not close yet. QDialog sends both
    // Escape and the title bar's close button here.
    if (busy_) {
        status_->setText(QStringLiteral("Wait until the exchanges have ended."));
        return;
    }
    // Never left measuring: the stop goes out before the window goes.
    measure_->setChecked(false);
    QDialog::reject();
}

// Null for a row that has no bar or is gone; callers test for it.
QProgressBar* StationWindow::progressBar(int index) const {
    return qobject_cast<QProgressBar*>(places_->cellWidget(index, ProgressColumn));
}

void StationWindow::setState(int index, const QString& text) {
    // A text for a row that has been removed in the meantime is dropped.
    if (index < places_->rowCount()) places_->setItem(index, StateColumn, fixedItem(text));
}

void StationWindow::setBusy(bool busy, const QString& status) {
    busy_ = busy;
    status_->setText(status);
    // Comes last because updateButtons() reads busy_.
    updateButtons();
}

// The one place where the controls are enabled and disabled. It has to run after each change of
// busy_, measuring_, a place's linked or its written result, or the controls show an earlier
// state.
void StationWindow::updateButtons() {
    const bool anyLinked = std::any_of(stationPlaces_.begin(), stationPlaces_.end(),
                                       [](const auto& place) { return place->linked; });
    // A record is what counts here, not a verified outcome: a write that failed but was recorded
    // still has a report to save.
    const bool anyWritten = std::any_of(
        stationPlaces_.begin(), stationPlaces_.end(),
        [](const auto& place) { return place->written && place->written->report.record; });
    find_->setEnabled(!busy_ && !measuring_);
    writeAll_->setEnabled(!busy_ && anyLinked);
    // Stays enabled while measuring even when the last link is lost, so that the operator can
    // still switch it off.
    measure_->setEnabled(!busy_ && (anyLinked || measuring_));
    capture_->setEnabled(!busy_ && measuring_);
    // Automatic capture waits for plateaus, and those are followed only with a reference
    // instrument.
    automatic_->setEnabled(static_cast<bool>(services_.reference));
    certificates_->setEnabled(!busy_ && anyWritten && static_cast<bool>(services_.issue));
    run_->setEnabled(!busy_);
}

// --- finding the Interfaces --------------------------------------------------

// Every port at once: the Interface asked for, the transmitter linked and its
// calibration read (and recorded) for its sensor ID.
void StationWindow::findInterfaces() {
    if (busy_) return;
    if (ports_->text().trimmed().isEmpty()) {
        QStringList fallback;
        for (const std::string& port : fallbackPorts()) fallback << QFile::decodeName(port.c_str());
        ports_->setText(fallback.join(' '));
    }
    // The old places go before the search starts, so no old line is left when the new ones ask the
    // same ports.
    stationPlaces_.clear();
    places_->setRowCount(0);
    // Drops the old capacitance columns. The dew points belong to no single transmitter and stay.
    grid_->setColumnCount(1);
    // The search fills places of its own on other threads, and stationPlaces_ takes them over only
    // when the task is back on the window's side. Task and finish share the list, so it lives as
    // long as either needs it.
    auto found = std::make_shared<std::vector<std::unique_ptr<Place>>>();
    for (const QString& port : portsOf(ports_->text())) {
        auto place = std::make_unique<Place>();
        place->port = QFile::encodeName(port).toStdString();
        found->push_back(std::move(place));
    }
    setBusy(true, QStringLiteral("Finding Interfaces..."));
    services_.worker.run(
        [this, found] {
            std::vector<std::function<void()>> jobs;
            // One job for each port, and each fills its own place. The job refers to the Place
            // itself, which the shared list keeps alive.
            for (auto& place : *found)
                jobs.emplace_back([this, &place = *place] {
                    // The line has to exist before the session, which is built on its link.
                    place.line = services_.newLine();
                    place.session = std::make_unique<TransmitterSession>(place.line->link());
                    // The base observer serves here, as the place has no row to show progress on
                    // until showPlaces().
                    ExchangeObserver quiet;
                    const FoundTransmitter found =
                        findTransmitter(*place.session, place.port, quiet);
                    place.interfaceAnswered = found.interfaceAnswered;
                    place.linked = found.linked();
                    place.identity = found.identity;
                    place.failure = QString::fromStdString(found.failureText);
                    // Without a transmitter there is no calibration to read; failure holds the
                    // reason.
                    if (!place.linked) return;
                    // Opened when the read first asks for the records, then reused for the rest of
                    // that read. Each job opens its own, so the threads share no store.
                    std::unique_ptr<RecordsStore> store;
                    const ReadReport read = place.session->read(
                        quiet,
                        [&]() -> RecordsStore& {
                            if (!store) store = services_.openRecords();
                            return *store;
                        },
                        services_.laboratory);
                    // The place stays linked and may still be measured and written; its sensor ID
                    // stays empty and the note on its row says why.
                    if (read.status != ReadStatus::Loaded) {
                        place.readNote = "calibration not read: " + firstLine(read.failureText);
                        return;
                    }
                    CalibrationTable table(services_.decimalSeparator);
                    // The table only serves the decoding and is thrown away; the sensor ID is what
                    // is kept.
                    place.sensorId = decodeImageIntoTable(read.image, table);
                    // The operator is told: the as-found calibration is not in the records.
                    if (!read.recordId)
                        place.readNote = "the read was not recorded: " +
                                         firstLine(read.notRecordedText.value_or(""));
                });
            runAtOnce(jobs);
        },
        [this, found](std::exception_ptr) {
            conclude([&] {
                int asked = static_cast<int>(found->size());
                // Ports without an Interface drop out here. With 5 ports asked and 3 that answer,
                // the window gets 3 rows and says "3 of 5 ports answered."
                for (auto& place : *found)
                    if (place->interfaceAnswered) stationPlaces_.push_back(std::move(place));
                // Has to come before showPlaces(), which takes the links and failure texts as this
                // leaves them.
                refuseSharedTransmitters();
                showPlaces();
                setBusy(false, QStringLiteral("%1 of %2 ports answered.")
                                   .arg(stationPlaces_.size())
                                   .arg(asked));
            });
        },
        this);
}

void StationWindow::showPlaces() {
    places_->setRowCount(static_cast<int>(stationPlaces_.size()));
    grid_->setColumnCount(1 + static_cast<int>(stationPlaces_.size()));
    for (int i = 0; i < static_cast<int>(stationPlaces_.size()); ++i) {
        Place& place = *stationPlaces_[i];
        place.observer = std::make_unique<PlaceObserver>(*this, i);
        places_->setItem(i, PortColumn, fixedItem(QFile::decodeName(place.port.c_str())));
        places_->setItem(
            i, TypeColumn,
            fixedItem(QString::fromStdString(
                deviceTypeName(place.identity.deviceType()).value_or("Unknown Device"))));
        const QString serial =
            place.linked ? QString::number(place.identity.serialNumber()) : QString();
        places_->setItem(i, SerialColumn, fixedItem(serial));
        places_->setItem(i, SensorIdColumn,
                         new QTableWidgetItem(QString::fromLatin1(place.sensorId.c_str())));
        auto* open = new QPushButton(QStringLiteral("Open Table..."));
        open->setEnabled(place.linked);
        // The row number is captured by value and stays right, because places are replaced only
        // all together, and their rows with them.
        connect(open, &QPushButton::clicked, this, [this, i] { openTableFor(i); });
        places_->setCellWidget(i, TableColumn, open);
        QString state = place.linked ? QStringLiteral("Linked") : place.failure;
        if (!place.readNote.isEmpty()) state += "; " + place.readNote;
        setState(i, state);
        auto* bar = new QProgressBar;
        bar->setRange(0, PROGRESS_FULL);
        bar->setValue(0);
        bar->setTextVisible(false);
        places_->setCellWidget(i, ProgressColumn, bar);
        grid_->setHorizontalHeaderItem(i + 1,
                                       new QTableWidgetItem(serial + QStringLiteral("\nC [pF]")));
    }
    places_->resizeColumnsToContents();
    places_->horizontalHeader()->setSectionResizeMode(StateColumn, QHeaderView::Stretch);
    updateButtons();
}

// --- the tables --------------------------------------------------------------

// The calibration a place's transmitter holds, as far as the station knows
// it: as found, or as last written; nothing after a write that did not verify.
std::optional<CalibrationImage> StationWindow::calibrationHeld(const Place& place) {
    return place.session ? place.session->calibrationHeld() : std::nullopt;
}

void StationWindow::openTableFor(int index) {
    if (busy_) return;
    const std::optional<QString> path =
        services_.dialogs.openFileName(QStringLiteral("Calibration files (*.txt);;All files (*)"));
    if (path) loadTableInto(index, *path);
}

// Reads into a table of its own and compares that with the shared dew point column before it
// changes a cell, so a file that is refused leaves the grid as it was. An empty column takes the
// file's dew points over and so sets them for the tables that follow. True when the table was
// loaded.
bool StationWindow::loadTableInto(int index, const QString& path) {
    CalibrationTable table(services_.decimalSeparator);
    std::string sensorId;
    TableFileNotes notes;
    try {
        notes = loadCalibrationFile(QFile::encodeName(path).toStdString(), table, sensorId);
    } catch (const std::exception& error) {
        services_.dialogs.message(errorText(error), QString(), Buttons::Ok);
        return false;
    }
    // Takes rows counted from 1, as CalibrationTable does, where the grid counts from 0. A cell
    // that was never set has no item and reads as empty.
    const auto shared = [this](int row) {
        const QTableWidgetItem* item = grid_->item(row - 1, DEW_POINT_COLUMN);
        return item ? item->text().toLatin1().toStdString() : std::string();
    };
    bool sharedEmpty = true;
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= CalibrationTable::LAST_DATA_ROW; ++row)
        sharedEmpty = sharedEmpty && shared(row).empty();
    // Compared as text, character by character: "-40" and "-40.0" differ, and so does a row filled
    // on one side only. The first row that differs ends the load.
    if (!sharedEmpty)
        for (int row = CalibrationTable::FIRST_DATA_ROW; row <= CalibrationTable::LAST_DATA_ROW;
             ++row)
            if (shared(row) != table.cellText(CalibrationTable::DEW_POINT_COLUMN, row)) {
                services_.dialogs.message(
                    QStringLiteral("The dew point of row %1 in %2 is not the station's (%3).\r"
                                   "The table was not loaded.")
                        .arg(row)
                        .arg(path)
                        .arg(QString::fromLatin1(shared(row).c_str())),
                    QString(), Buttons::Ok);
                return false;
            }
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= CalibrationTable::LAST_DATA_ROW;
         ++row) {
        if (sharedEmpty)
            grid_->setItem(row - 1, DEW_POINT_COLUMN,
                           new QTableWidgetItem(QString::fromLatin1(
                               table.cellText(CalibrationTable::DEW_POINT_COLUMN, row).c_str())));
        grid_->setItem(row - 1, index + 1,
                       new QTableWidgetItem(QString::fromLatin1(
                           table.cellText(CalibrationTable::CAPACITANCE_COLUMN, row).c_str())));
    }
    // Asked once the grid is filled: the answer decides the ID cell alone, and the table stays
    // loaded either way.
    sensorId = sensorIdToKeep(services_.dialogs, calibrationHeld(*stationPlaces_[index]), sensorId);
    places_->setItem(index, SensorIdColumn,
                     new QTableWidgetItem(QString::fromLatin1(sensorId.c_str())));
    showTableFileNotes(services_.dialogs, notes);
    return true;
}

// Joins the shared dew points with the place's own column into the two-column table that a write
// plan is made from. For index 1, grid cells (0, 0) and (0, 2) become table row 1.
CalibrationTable StationWindow::tableOf(int index) const {
    CalibrationTable table(services_.decimalSeparator);
    const auto cell = [this](int row, int column) {
        const QTableWidgetItem* item = grid_->item(row, column);
        return item ? item->text().toLatin1().toStdString() : std::string();
    };
    for (int row = 0; row < CalibrationTable::LAST_DATA_ROW; ++row) {
        table.setCellText(CalibrationTable::DEW_POINT_COLUMN, row + 1, cell(row, DEW_POINT_COLUMN));
        table.setCellText(CalibrationTable::CAPACITANCE_COLUMN, row + 1, cell(row, index + 1));
    }
    return table;
}

// The sensor ID as the transmitter holds it: single bytes (ISO 8859-1).
// Nothing when the operator typed a character that has no such byte.
std::optional<std::string> StationWindow::sensorIdOf(int index) const {
    const QTableWidgetItem* item = places_->item(index, SensorIdColumn);
    // A missing cell counts as an empty ID. That is not the same as nothing, which makes the write
    // skip this transmitter.
    return item ? singleByteBytes(item->text()) : std::string();
}

// --- writing -------------------------------------------------------------------

// Every linked transmitter whose column makes a model, all at once. One that
// fails never stops the others.
void StationWindow::writeAllTransmitters() {
    if (busy_) return;
    struct Planned {
        int index;
        WritePlan plan;
    };
    // Places left out make this list shorter than stationPlaces_, so each plan carries its place's
    // index and the result finds its way back by it.
    auto planned = std::make_shared<std::vector<Planned>>();
    for (int i = 0; i < static_cast<int>(stationPlaces_.size()); ++i) {
        if (!stationPlaces_[i]->linked) continue;
        const std::optional<std::string> sensorId = sensorIdOf(i);
        if (!sensorId) {
            setState(i, QStringLiteral("Sensor ID not ISO 8859-1: not written"));
            continue;
        }
        Planned write{i, planWrite(tableOf(i), *sensorId)};
        if (!write.plan.makesModel) {
            setState(i, QStringLiteral("Not enough data: not written"));
            continue;
        }
        planned->push_back(std::move(write));
    }
    // Tables that cannot be a sensor's calibration are written only when
    // the operator says so; without that, the others go ahead alone.
    QString doubtful;
    for (const Planned& write : *planned)
        if (!write.plan.doubts.empty())
            doubtful += QStringLiteral("\rTransmitter %1:\r%2")
                            .arg(stationPlaces_[write.index]->identity.serialNumber())
                            .arg(QString::fromStdString(write.plan.doubts));
    // No box unless there are doubts. Any answer but Yes takes the doubtful plans out of the list
    // and marks their rows; the others stay in it.
    if (!doubtful.isEmpty() &&
        services_.dialogs.message(QString(DOUBTFUL_TABLES_TEXT) + doubtful +
                                      QStringLiteral("\rWrite them anyway? No writes the others."),
                                  TABLE_DOUBTS_CAPTION, Buttons::YesNoDefaultNo) != Answer::Yes)
        std::erase_if(*planned, [this](const Planned& write) {
            if (write.plan.doubts.empty()) return false;
            setState(write.index, QStringLiteral("Implausible table: not written"));
            return true;
        });
    if (planned->empty()) {
        // When the operator has just turned doubtful tables down, their rows already say so and no
        // further box is needed.
        if (doubtful.isEmpty())
            services_.dialogs.message(NOT_ENOUGH_DATA_TEXT, QString(), Buttons::Ok);
        return;
    }
    if (services_.dialogs.message(QStringLiteral("Are you sure?"),
                                  QStringLiteral("The old data will be erased!"),
                                  Buttons::YesNo) != Answer::Yes)
        return;
    // Without the service the write goes on with empty details; when the service gives nothing,
    // the write is called off. Up to here no result has been cleared and no exchange started.
    const std::optional<CalibrationDetails> details =
        services_.detailsForWrite ? services_.detailsForWrite() : CalibrationDetails{};
    if (!details) return;
    for (const Planned& write : *planned) {
        // The earlier result goes now, so that it cannot pass for this write's should the task end
        // without one.
        stationPlaces_[write.index]->written.reset();
        setState(write.index, QStringLiteral("Waiting"));
    }
    // A write needs the line to itself: the transmitters stop measuring first.
    measure_->setChecked(false);
    // A stop asked for during an earlier round must not end this one. The writes read the flag
    // from the worker's side while they run.
    stopRequested_ = false;
    setBusy(true, (planned->size() == 1 ? QStringLiteral("Writing %1 transmitter...")
                                        : QStringLiteral("Writing %1 transmitters..."))
                      .arg(planned->size()));
    // The day, the laboratory and the details are fixed here, before the task starts, so they are
    // the same for each transmitter of the round.
    services_.worker.run(
        [this, planned, details = *details, today = services_.today(),
         laboratory = services_.laboratory] {
            std::vector<StationWrite> writes;
            // Sessions and observers stay the places' own; busy_ keeps stationPlaces_ from being
            // cleared while the task uses them. A plan that still has doubts at this point is one
            // the operator accepted, and the last flag passes that on.
            for (const Planned& write : *planned) {
                Place& place = *stationPlaces_[write.index];
                writes.push_back(
                    {*place.session,
                     *place.observer,
                     {write.plan, laboratory, today, details, !write.plan.doubts.empty()},
                     services_.openRecords,
                     [this] { return stopRequested_.load(); }});
            }
            const std::vector<StationResult> results = writeAll(writes);
            // Results stand in the order of the writes: results[i] goes with (*planned)[i], not
            // with place i.
            for (std::size_t i = 0; i < results.size(); ++i)
                stationPlaces_[(*planned)[i].index]->written = results[i];
        },
        [this](std::exception_ptr) {
            conclude([this] {
                showWriteResults();
                offerRestores();
                // offerRestores() sets busy_ again when it starts restores. The closing text then
                // waits for them, and their own finish shows it.
                if (!busy_) showWritesEnded();
            });
        },
        this);
}

// What the exchanges showed on their way is shown before how they ended.
void StationWindow::takeShownProgress() {
    // They wait in the event queue as calls to this window. Left there, a late status text would
    // replace the result that is set next.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void StationWindow::showWriteResults() {
    takeShownProgress();
    int verified = 0;
    int written = 0;
    QStringList notRecorded;
    for (int i = 0; i < static_cast<int>(stationPlaces_.size()); ++i) {
        Place& place = *stationPlaces_[i];
        if (!place.written) continue;
        ++written;
        const StationResult& result = *place.written;
        // A fault comes first, then a verified outcome; otherwise the first line of the report
        // speaks for the write.
        QString text = result.fault        ? QString::fromStdString(*result.fault)
                       : result.verified() ? QStringLiteral("Verification O.K.")
                                           : firstLine(result.report.text);
        if (result.report.record)
            text += QStringLiteral(" (record %1)").arg(result.report.record->id);
        if (result.report.lostDuringWrite())
            text += QStringLiteral("; the transmitter may hold a partly written calibration");
        setState(i, text);
        if (result.verified()) {
            ++verified;
            if (QProgressBar* bar = progressBar(i)) bar->setValue(PROGRESS_FULL);
            // Later questions and messages name the transmitter by the identity the write
            // reported.
            if (result.report.identity) place.identity = *result.report.identity;
        }
        if (result.report.outcomeNotRecorded)
            notRecorded << QString::fromStdString(*result.report.outcomeNotRecorded);
    }
    setBusy(false, QStringLiteral("%1 of %2 writes verified.").arg(verified).arg(written));
    // Shown last, because each box waits for the operator: rows, status line and buttons are up to
    // date before the first one opens.
    for (const QString& text : notRecorded) services_.dialogs.message(text, QString(), Buttons::Ok);
}

// Each write that did not verify may be undone; those the operator chooses
// are restored together.
void StationWindow::offerRestores() {
    auto chosen = std::make_shared<std::vector<int>>();
    for (int i = 0; i < static_cast<int>(stationPlaces_.size()); ++i) {
        const Place& place = *stationPlaces_[i];
        // The task below uses report.record without another test, so a restore may be offered only
        // where there is a record to go back to.
        if (!place.written || !place.written->report.restorePossible()) continue;
        const QString question =
            QString(STATION_RESTORE_QUESTION).arg(place.identity.serialNumber());
        if (services_.dialogs.message(question, RESTORE_CAPTION, Buttons::YesNo) == Answer::Yes)
            chosen->push_back(i);
    }
    // busy_ stays false here, and that tells the caller that no restore is running.
    if (chosen->empty()) return;
    // Sized before the jobs start. Each job assigns its own element and the vector never grows, so
    // the threads need no lock.
    auto reports = std::make_shared<std::vector<WriteReport>>(chosen->size());
    setBusy(true, (chosen->size() == 1 ? QStringLiteral("Restoring %1 transmitter...")
                                       : QStringLiteral("Restoring %1 transmitters..."))
                      .arg(chosen->size()));
    services_.worker.run(
        [this, chosen, reports, laboratory = services_.laboratory] {
            std::vector<std::function<void()>> jobs;
            for (std::size_t k = 0; k < chosen->size(); ++k)
                jobs.emplace_back([this, k, chosen, reports, laboratory] {
                    Place& place = *stationPlaces_[(*chosen)[k]];
                    // As in the search, each job opens its own store when the restore first asks
                    // for it.
                    std::unique_ptr<RecordsStore> store;
                    (*reports)[k] = place.session->restore(
                        *place.observer,
                        [&]() -> RecordsStore& {
                            if (!store) store = services_.openRecords();
                            return *store;
                        },
                        *place.written->report.record, laboratory);
                });
            runAtOnce(jobs);
        },
        [this, chosen, reports](std::exception_ptr) {
            conclude([&] {
                takeShownProgress();
                for (std::size_t k = 0; k < chosen->size(); ++k) {
                    // Shown on the row only. The place's written result stays that of the write,
                    // and certificates go by that record.
                    const WriteReport& report = (*reports)[k];
                    QString text =
                        report.verified() ? QStringLiteral("Restored") : firstLine(report.text);
                    if (report.record)
                        text += QStringLiteral(" (record %1)").arg(report.record->id);
                    setState((*chosen)[k], text);
                }
                setBusy(false, QStringLiteral("Restores done."));
                showWritesEnded();
            });
        },
        this);
}

// Two ports that reach one transmitter (one port named twice, in two
// spellings) would have two tables written into it at once: neither is.
void StationWindow::refuseSharedTransmitters() {
    // Has one entry for each place, with nothing for those not linked, so an index in the answer
    // is also the place's index. With serial numbers 1234, none, 1234 the answer names places 0
    // and 2.
    std::vector<std::optional<std::int32_t>> serials;
    for (const auto& place : stationPlaces_)
        serials.push_back(place->linked ? std::optional(place->identity.serialNumber())
                                        : std::nullopt);
    for (const auto& [serial, shared] : transmittersOnSeveralPorts(serials))
        for (std::size_t i : shared) {
            Place& place = *stationPlaces_[i];
            // Done for each place that shares the serial number, the first one included.
            place.linked = false;
            place.failure = QStringLiteral(
                                "serial number %1 answers on more than one port; nothing will be "
                                "written to it")
                                .arg(serial);
            place.readNote.clear();
            // Goes through the worker like the session's exchanges, so the port is not closed from
            // the window's thread.
            services_.worker.run([session = place.session.get()] { session->closePort(); }, {},
                                 this);
        }
}

// --- measuring and capture ---------------------------------------------------

std::vector<int> StationWindow::measuredPlaces() const {
    std::vector<int> measured;
    for (int i = 0; i < static_cast<int>(stationPlaces_.size()); ++i)
        if (stationPlaces_[i]->linked) measured.push_back(i);
    return measured;
}

void StationWindow::startMeasuring() {
    if (busy_ || measuring_) return;
    const std::vector<int> measured = measuredPlaces();
    if (measured.empty()) {
        // Unchecks the box without a toggled signal, which would run stopMeasuring() for a
        // measurement that never began.
        const QSignalBlocker blocker(measure_);
        measure_->setChecked(false);
        return;
    }
    // The last number stays on show, but Capture has to wait for a new reading.
    for (int i : measured) stationPlaces_[i]->liveCurrent = false;
    // New at each start, so readings from before a pause do not count towards a plateau. It is
    // sized for all the places, linked or not, because readings are added under the place's index.
    if (services_.reference)
        plateaus_ = std::make_unique<PlateauCapture>(services_.reference->stabilitySettings(),
                                                     static_cast<int>(stationPlaces_.size()));
    // Handed to the worker before the timer starts, so the transmitters are told to measure before
    // the first tick asks them for a reading.
    services_.worker.run(
        [this, measured] {
            for (int i : measured) stationPlaces_[i]->session->startMeasuring();
        },
        {}, this);
    measuring_ = true;
    tick_->start();
    showReference();
    updateButtons();
}

void StationWindow::stopMeasuring() {
    if (!measuring_) return;
    // Cleared first: a tick still under way finds it false when it comes back, and its readings
    // are dropped.
    measuring_ = false;
    tick_->stop();
    // takeDewPoint() and captureInto() test this pointer, so from here on both do nothing.
    plateaus_.reset();
    const std::vector<int> measured = measuredPlaces();
    // After a tick still under way, on the same worker.
    services_.worker.run(
        [this, measured] {
            for (int i : measured) stationPlaces_[i]->session->stopMeasuring();
        },
        {}, this);
    for (int i : measured) stationPlaces_[i]->liveCurrent = false;
    // With an empty list no place has a reading: the numbers on show stay but turn grey.
    showReadings({});
    referenceLabel_->clear();
    updateButtons();
}

// Every transmitter at once, each on its own line; a tick that comes while
// the last one still runs is left out.
void StationWindow::measureOnce() {
    // Measuring does not set busy_, so the buttons stay usable between ticks. tickRunning_ alone
    // keeps ticks from piling up on the worker when replies take longer than the interval.
    if (!measuring_ || busy_ || tickRunning_) return;
    tickRunning_ = true;
    const std::vector<int> measured = measuredPlaces();
    // Has an entry for each place, so (*readings)[i] belongs to place i and stays empty where
    // nothing is linked. Each job assigns its own entry.
    auto readings =
        std::make_shared<std::vector<std::optional<std::int32_t>>>(stationPlaces_.size());
    services_.worker.run(
        [this, measured, readings] {
            std::vector<std::function<void()>> jobs;
            for (int i : measured)
                jobs.emplace_back([this, i, readings] {
                    (*readings)[i] = stationPlaces_[i]->session->measure().picofarads;
                });
            runAtOnce(jobs);
        },
        [this, readings](std::exception_ptr) {
            // Cleared whether or not the task failed, or no further tick would run.
            tickRunning_ = false;
            if (measuring_) showReadings(*readings);
        },
        this);
}

void StationWindow::showReadings(const std::vector<std::optional<std::int32_t>>& readings) {
    // Stamped with the reference's clock, as its dew points are.
    const bool withReference = plateaus_ && services_.reference;
    const std::int64_t nowUs = withReference ? services_.reference->nowUs() : 0;
    for (int i = 0; i < static_cast<int>(stationPlaces_.size()); ++i) {
        Place& place = *stationPlaces_[i];
        const std::optional<std::int32_t> reading =
            i < static_cast<int>(readings.size()) ? readings[i] : std::nullopt;
        // From here the place is neither measured nor written, and only a new search can link it
        // again.
        if (place.session && place.session->interfaceLost() && place.linked) {
            place.linked = false;
            setState(i, QString::fromStdString(INTERFACE_DISCONNECTED_MESSAGE));
        }
        // A tick that brings 1520 and a next one without a reply leave 1520 on show, grey and not
        // current.
        place.liveCurrent = measuring_ && reading.has_value();
        if (reading) place.live = reading;
        if (reading && withReference) plateaus_->addCapacitance(nowUs, *reading, i);
        QTableWidgetItem* item = fixedItem(place.live ? QString::number(*place.live) : QString());
        // A reading that is not current is shown grey, never taken by Capture.
        if (!place.liveCurrent)
            item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
        places_->setItem(i, CapacitanceColumn, item);
    }
    if (withReference) {
        // Judged once, after the readings of all places are in under the same time stamp, so a
        // half-entered tick is never assessed.
        plateaus_->reassess(nowUs);
        showReference();
        if (automatic_->isChecked() && plateaus_->plateauReached()) captureAutomatically();
    }
    // The link lost in this tick may have been the last one.
    updateButtons();
}

void StationWindow::takeDewPoint(std::int64_t atUs, double dewPointC) {
    if (!plateaus_) return;
    plateaus_->addDewPoint(atUs, dewPointC);
    // The reading keeps the time it was taken, but stability is judged as of now.
    plateaus_->reassess(services_.reference->nowUs());
    showReference();
    if (automatic_->isChecked() && plateaus_->plateauReached()) captureAutomatically();
}

void StationWindow::showReference() {
    if (!services_.reference || !plateaus_) return;
    const std::optional<double> dewPoint = services_.reference->lastDewPoint();
    referenceLabel_->setText(
        QStringLiteral("Reference: %1 · %2")
            .arg(dewPoint ? QString::fromStdString(fixedDecimalText(*dewPoint, 2)) +
                                QStringLiteral(" °C")
                          : QStringLiteral("--"),
                 QString::fromStdString(stabilityText(plateaus_->stability()))));
}

// The means over the stability window: the reference's into the dew point
// column, each transmitter's into its own, all in one step. A plateau that
// has not settled is taken only when the operator says so.
bool StationWindow::captureInto(int row, bool askWhenUnsettled) {
    // plateaus_ exists only while measuring with a reference, so services_.reference needs no test
    // of its own below.
    if (!plateaus_) return false;
    const std::int64_t nowUs = services_.reference->nowUs();
    const std::vector<int> measured = measuredPlaces();
    if (measured.empty()) return false;
    std::vector<PlateauReading> readings;
    // One time for all the calls, so the means of all places end at the same moment.
    for (int i : measured) readings.push_back(plateaus_->plateau(nowUs, i));
    // The dew point comes from the one reference instrument, so the first place's reading stands
    // for all of them.
    if (readings.front().dewPoint.count == 0) {
        services_.dialogs.message(NO_REFERENCE_READING_TEXT, CAPTURE_REFUSED_CAPTION, Buttons::Ok);
        return false;
    }
    // All places are tested before a cell is set. One without a reading refuses the whole capture,
    // and no row is left half filled.
    for (std::size_t k = 0; k < measured.size(); ++k)
        if (readings[k].capacitance.count == 0) {
            services_.dialogs.message(
                QStringLiteral("There is no reading of transmitter %1 to capture.\rWait until "
                               "it answers.")
                    .arg(stationPlaces_[measured[k]]->identity.serialNumber()),
                CAPTURE_REFUSED_CAPTION, Buttons::Ok);
            return false;
        }
    const StabilityState& state = plateaus_->stability();
    if (!state.stable) {
        // Automatic capture passes false and gives up here without a box; the next reading tries
        // again.
        if (!askWhenUnsettled || !captureUnsettledAnyway(services_.dialogs, state)) return false;
    }
    // The numbers go in as text with the operator's decimal separator, two decimals for the dew
    // point and one for the capacitance, because tableOf() reads the cells back as text.
    const char separator = services_.decimalSeparator;
    const double dewPoint = readings.front().dewPoint.mean;
    grid_->setItem(
        row, DEW_POINT_COLUMN,
        new QTableWidgetItem(QString::fromStdString(fixedDecimalText(dewPoint, 2, separator))));
    for (std::size_t k = 0; k < measured.size(); ++k)
        grid_->setItem(row, measured[k] + 1,
                       new QTableWidgetItem(QString::fromStdString(
                           fixedDecimalText(readings[k].capacitance.mean, 1, separator))));
    // Reported for captures by hand as well as automatic ones, so the tracker knows which dew
    // point has been taken.
    plateaus_->captured(dewPoint);
    status_->setText(QStringLiteral("Captured a plateau into row %1").arg(row + 1));
    return true;
}

// Without a reference instrument: each transmitter's current reading into
// its column; the dew point is the operator's to type.
bool StationWindow::captureLiveInto(int row) {
    const std::vector<int> measured = measuredPlaces();
    // Again all places are tested before a cell is set. The test also covers the use of live
    // below: a place is current only when its last tick stored a reading there.
    for (int i : measured)
        if (!stationPlaces_[i]->liveCurrent) {
            services_.dialogs.message(
                QStringLiteral("Transmitter %1 has no current reading.\rWait for the next one.")
                    .arg(stationPlaces_[i]->identity.serialNumber()),
                CAPTURE_REFUSED_CAPTION, Buttons::Ok);
            return false;
        }
    for (int i : measured)
        grid_->setItem(row, i + 1, new QTableWidgetItem(QString::number(*stationPlaces_[i]->live)));
    status_->setText(QStringLiteral("Captured the live readings into row %1").arg(row + 1));
    // False when nothing is linked, so the selection does not move on.
    return !measured.empty();
}

// Each new stable plateau goes into the first empty row from the selected
// one down; the selection then moves below it. A full grid ends automatic
// capture rather than overwrite what the operator typed.
void StationWindow::captureAutomatically() {
    if (busy_ || !measuring_) return;
    // The whole row counts, the dew point included: a row in which the operator has only typed a
    // dew point is passed over. Blanks count as empty.
    const auto empty = [this](int row) {
        for (int column = 0; column < grid_->columnCount(); ++column) {
            const QTableWidgetItem* item = grid_->item(row, column);
            if (item && !item->text().trimmed().isEmpty()) return false;
        }
        return true;
    };
    std::optional<int> row;
    // With the selection on row 3 and rows 3 and 4 filled, row 5 is taken. Empty rows above the
    // selection are not looked at.
    for (int candidate = std::max(grid_->currentRow(), 0); candidate < grid_->rowCount();
         ++candidate)
        if (empty(candidate)) {
            row = candidate;
            break;
        }
    if (!row) {
        automatic_->setChecked(false);
        status_->setText(QStringLiteral("Automatic capture ended: no empty row left"));
        return;
    }
    // Without a capture the selection stays put.
    if (!captureInto(*row, false)) return;
    grid_->setCurrentCell(std::min(*row + 1, grid_->rowCount() - 1),
                          std::max(grid_->currentColumn(), 0));
}

// The program ends once the station's writes have, and the station's window
// with it: what each write (and restore) came to is told in a box the
// operator sees before it goes.
void StationWindow::showWritesEnded() {
    // Without a stop the window stays open and its rows tell the results, so no box is needed.
    if (!stopRequested_) return;
    QStringList lines;
    for (int i = 0; i < static_cast<int>(stationPlaces_.size()); ++i) {
        if (!stationPlaces_[i]->written) continue;
        // Takes the text now on the row, so a transmitter that was restored is listed with the
        // outcome of its restore.
        const QTableWidgetItem* state = places_->item(i, StateColumn);
        lines << QStringLiteral("Transmitter %1: %2")
                     .arg(stationPlaces_[i]->identity.serialNumber())
                     .arg(state ? state->text() : QString());
    }
    if (lines.isEmpty()) return;
    services_.dialogs.message(QString(STATION_WRITES_ENDED_TEXT) + '\r' + lines.join('\r'),
                              windowTitle(), Buttons::Ok);
}

// Each long task ends through here. While show() runs, concluding_ is true, also during the boxes
// it opens, and it is put back even if show() throws.
void StationWindow::conclude(const std::function<void()>& show) {
    {
        const QScopedValueRollback<bool> concluding(concluding_, true);
        show();
    }
    // When show() has started restores, busy_ is true again and the signal is left to their own
    // finish. It thus comes once, after the whole chain.
    if (!busy_) emit exchangesEnded();
}

// --- certificates --------------------------------------------------------------

// The certificate of each verified write and the report of each other one,
// all into one folder under the names they are issued with.
void StationWindow::saveCertificates() {
    if (busy_ || !services_.issue) return;
    auto records = std::make_shared<std::vector<std::int64_t>>();
    for (const auto& place : stationPlaces_)
        if (place->written && place->written->report.record)
            records->push_back(place->written->report.record->id);
    if (records->empty()) return;
    const std::optional<QString> folder = services_.dialogs.folderName();
    if (!folder) return;
    // Filled by the task as it goes, so after a failure it still holds the files saved before it.
    auto saved = std::make_shared<std::vector<QString>>();
    auto certificates = std::make_shared<int>(0);
    setBusy(true, QStringLiteral("Saving certificates..."));
    services_.worker.run(
        [this, records, saved, certificates, folder = *folder] {
            const std::unique_ptr<RecordsStore> store = services_.openRecords();
            // Each record as the store keeps it, with the time it was made.
            for (const std::int64_t id : *records) {
                const std::optional<CalibrationRecord> record = store->record(id);
                // The exception ends the loop: later records are not issued, while files already
                // saved stay.
                if (!record)
                    throw RecordsError(store->displayName().toStdString() + " holds no record " +
                                       std::to_string(id));
                const IssuedCertificate issued = services_.issue(*store, *record);
                const QString path = QDir(folder).filePath(QString::fromStdString(issued.fileName));
                saveFileBytes(path, issued.pdf);
                // Added only after the file was written, so the closing text counts files that
                // were saved.
                saved->push_back(path);
                if (issued.isCertificate) ++*certificates;
            }
        },
        [this, saved, certificates, folder = *folder](std::exception_ptr error) {
            conclude([&] {
                setBusy(false, QString());
                // 5 files saved with 3 certificates among them read "3 certificates, 2 reports".
                const int reports = static_cast<int>(saved->size()) - *certificates;
                QString text = QStringLiteral("Saved to %1: %2 certificate%3, %4 report%5.")
                                   .arg(folder)
                                   .arg(*certificates)
                                   .arg(*certificates == 1 ? "" : "s")
                                   .arg(reports)
                                   .arg(reports == 1 ? "" : "s");
                if (error) {
                    try {
                        // The failure happened on the worker's side and arrives as a pointer;
                        // rethrowing it here is how its text is got at.
                        std::rethrow_exception(error);
                    } catch (const std::exception& failure) {
                        text += '\r' + errorText(failure);
                    }
                }
                // The status line takes the counts alone; the failure after the '\r' is for the
                // box.
                status_->setText(text.section('\r', 0, 0));
                services_.dialogs.message(text, QStringLiteral("Certificates"), Buttons::Ok);
            });
        },
        this);
}

// --- the calibration run -------------------------------------------------------

// A port has one user at a time: the station closes its places' ports and
// forgets them before the run opens them. The run's ports are the places
// found, or the ports named when none were.
void StationWindow::handOverToRun() {
    if (busy_) return;
    // The transmitters are told to stop first, while the ports are still open.
    measure_->setChecked(false);
    QStringList ports;
    // Plain pointers are enough: busy_ keeps the places until the finish below clears them, which
    // is after the ports were closed.
    std::vector<TransmitterSession*> sessions;
    // Sessions without a link are closed too, as they may still hold a port. Only ports with a
    // linked transmitter are passed to the run.
    for (const auto& place : stationPlaces_) {
        if (place->linked) ports << QFile::decodeName(place->port.c_str());
        if (place->session) sessions.push_back(place->session.get());
    }
    if (ports.isEmpty()) ports = portsOf(ports_->text());
    setBusy(true, QStringLiteral("Handing the ports over to the calibration run..."));
    services_.worker.run(
        [sessions] {
            for (TransmitterSession* session : sessions) session->closePort();
        },
        [this, ports](std::exception_ptr) {
            conclude([&] {
                stationPlaces_.clear();
                places_->setRowCount(0);
                setBusy(false, QStringLiteral("The ports are the calibration run's now; Find "
                                              "Interfaces takes them back once it has ended."));
                // Emitted once the places are forgotten and busy_ is cleared, and before
                // conclude() emits exchangesEnded().
                emit runRequested(ports);
            });
        },
        this);
}

}  // namespace kaldra
