/*
 * Lists calibration records and lets the operator act on the selected one. The full set is kept in
 * all_; refresh copies the records that pass the transmitter filter into records_ and draws one
 * list row for each, so a row number is also an index into records_. Every change of selection
 * leads to updateButtons, which settles what can be pressed and which due date is shown. The work
 * itself is done by the callbacks in actions_, and file names and error messages go through the
 * dialog service.
 */
#include "app/history_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QLabel>
#include <QVBoxLayout>
#include <exception>

#include "app/dialog_service.h"
#include "app/due_list_dialog.h"
#include "app/table_export.h"
#include "records/records_store.h"
#include "report/record_table.h"

namespace kaldra {

namespace {

constexpr const char* CAPTION = "History";
constexpr const char* PDF_FILTER = "Certificates (*.pdf)";
constexpr const char* CSV_FILTER = "CSV files (*.csv)";
constexpr const char* CSV_NAME = "Kaldra-history.csv";
constexpr const char* CERTIFICATE_BUTTON = "Save Certificate...";
constexpr const char* REPORT_BUTTON = "Save Report...";
constexpr const char* NO_VERIFIED_CALIBRATION = "No verified calibration";

// A write that did not verify gets a report, never a certificate.
bool verifiedWrite(const CalibrationRecord& record) {
    return record.kind == RecordKind::Write && record.outcome == WriteOutcome::Verified;
}

// A serial number alone does not identify a transmitter here: the device type must match too. The
// pointer returned is into `due`, and null means that the transmitter is not listed.
const DueTransmitter* dueOf(const std::vector<DueTransmitter>& due,
                            const CalibrationRecord& record) {
    for (const DueTransmitter& transmitter : due)
        if (transmitter.deviceType == record.deviceType &&
            transmitter.serialNumber == record.serialNumber)
            return &transmitter;
    return nullptr;
}

// The text speaks of a certificate only when the file is one and also has a number; anything else
// is called a report.
QString savedText(const IssuedCertificate& issued, const QString& path) {
    if (issued.isCertificate && issued.number)
        return QStringLiteral("Certificate %1 saved to %2").arg(issued.number->number, path);
    return QStringLiteral("Report saved to %1").arg(path);
}

}  // namespace

// The widgets must exist before refresh, which reads the radio button and fills the list.
// linkedSerial_ is set before both, since it decides the button's text and the first filter.
THistoryDialog::THistoryDialog(std::vector<CalibrationRecord> all, DialogService& dialogs,
                               HistoryActions actions, std::optional<std::int32_t> linkedSerial,
                               QWidget* parent)
    : QDialog(parent),
      all_(std::move(all)),
      dialogs_(dialogs),
      actions_(std::move(actions)),
      linkedSerial_(linkedSerial) {
    setWindowTitle(CAPTION);
    buildWidgets();
    refresh();
}

// The selection survives when the new set still holds a record with the selected id and the filter
// lets it through.
void THistoryDialog::setRecords(std::vector<CalibrationRecord> all) {
    all_ = std::move(all);
    refresh();
}

// An empty fault hides the bar again.
void THistoryDialog::showRecordsFault(const QString& fault) {
    faultBar_->setText(
        QStringLiteral("The records do not hold together: %1. The history below may not be "
                       "what was recorded; tell the administrator (kaldra-cli verify-records "
                       "checks the store).")
            .arg(fault));
    faultBar_->setVisible(!fault.isEmpty());
}

// A non-empty `unavailable` outweighs the list: showDueDate then gives that reason and does not
// look into due_.
void THistoryDialog::setDueTransmitters(std::vector<DueTransmitter> due,
                                        const QString& unavailable) {
    due_ = std::move(due);
    dueUnavailable_ = unavailable;
    showDueDate();
}

void THistoryDialog::buildWidgets() {
    thisTransmitter_ = new QRadioButton(
        linkedSerial_ ? QString("This transmitter (serial number %1)").arg(*linkedSerial_)
                      : QString("This transmitter"),
        this);
    allTransmitters_ = new QRadioButton("All transmitters", this);
    // Without a linked transmitter there is nothing to filter by, so this choice is disabled and
    // the other one is checked.
    thisTransmitter_->setEnabled(linkedSerial_.has_value());
    (linkedSerial_ ? thisTransmitter_ : allTransmitters_)->setChecked(true);
    auto* filter = new QHBoxLayout;
    filter->addWidget(thisTransmitter_);
    filter->addWidget(allTransmitters_);
    filter->addStretch();

    faultBar_ = new QLabel(this);
    faultBar_->setWordWrap(true);
    faultBar_->setStyleSheet(
        "QLabel { background: #fff3cd; color: #664d03; border: 1px solid #e0b000; padding: 6px; }");
    faultBar_->hide();
    list_ = new QTableWidget(this);
    list_->setColumnCount(static_cast<int>(historyColumns().size()));
    list_->setHorizontalHeaderLabels(historyColumns());
    list_->verticalHeader()->hide();
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->horizontalHeader()->setStretchLastSection(true);

    dueLabel_ = new QLabel(this);
    dueSoon_ = new QPushButton(QStringLiteral("Due within %1 days...").arg(DUE_SOON_DAYS), this);
    dueSoon_->setAutoDefault(false);
    auto* due = new QHBoxLayout;
    due->addWidget(dueLabel_, 1);
    due->addWidget(dueSoon_);

    loadTable_ = new QPushButton("Load Table", this);
    certificate_ = new QPushButton(CERTIFICATE_BUTTON, this);
    restore_ = new QPushButton("Restore...", this);
    export_ = new QPushButton("Export CSV...", this);
    auto* close = new QPushButton("Close", this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {loadTable_, certificate_, restore_, export_}) {
        // Keeps Enter from pressing a button that acts on a record; Close is left as the
        // auto-default one.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    buttons->addWidget(close);

    notice_ = new QLabel(this);
    notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notice_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(faultBar_);
    layout->addLayout(filter);
    layout->addWidget(list_);
    layout->addLayout(due);
    layout->addLayout(buttons);
    layout->addWidget(notice_);
    resize(860, 480);

    // One button's signal is enough: the two exclude each other, so choosing either toggles this
    // one. It is connected after the first setChecked, so that no refresh runs on a half-built
    // dialog.
    connect(thisTransmitter_, &QRadioButton::toggled, this, &THistoryDialog::refresh);
    connect(list_, &QTableWidget::itemSelectionChanged, this, &THistoryDialog::updateButtons);
    connect(list_, &QTableWidget::cellDoubleClicked, this, &THistoryDialog::loadTableClick);
    connect(loadTable_, &QPushButton::clicked, this, &THistoryDialog::loadTableClick);
    connect(certificate_, &QPushButton::clicked, this, &THistoryDialog::certificateClick);
    connect(restore_, &QPushButton::clicked, this, &THistoryDialog::restoreClick);
    connect(export_, &QPushButton::clicked, this, &THistoryDialog::exportClick);
    connect(dueSoon_, &QPushButton::clicked, this, &THistoryDialog::dueSoonClick);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void THistoryDialog::refresh() {
    guarded([this] {
        // The id is copied out before records_ is cleared, because the pointer is into that
        // vector.
        const CalibrationRecord* selected = selectedRecord();
        const std::optional<std::int64_t> selectedId =
            selected ? std::optional(selected->id) : std::nullopt;
        // With serial number 500 linked and its button checked, a record of 500 is kept and one of
        // 501 is left out. With "All transmitters" checked, both stay.
        const bool onlyThis = thisTransmitter_->isChecked() && linkedSerial_;
        records_.clear();
        for (const CalibrationRecord& record : all_)
            if (!onlyThis || record.serialNumber == *linkedSerial_) records_.push_back(record);
        list_->clearContents();
        list_->setRowCount(static_cast<int>(records_.size()));
        // Rows follow the order of records_, which selectedRecord relies on to get from a row back
        // to its record.
        for (int row = 0; row < list_->rowCount(); ++row) {
            const QStringList cells = historyRow(records_[row], actions_.typeName);
            for (int column = 0; column < cells.size(); ++column)
                list_->setItem(row, column, new QTableWidgetItem(cells[column]));
        }
        // The last column keeps stretching to the list's edge: sizing it to
        // its contents as well would leave a gap beside it.
        for (int column = 0; column + 1 < list_->columnCount(); ++column)
            list_->resizeColumnToContents(column);
        // The old selection is found again by id, since its row may have moved; if the filter now
        // leaves that record out, nothing is selected.
        if (!selectedId || !selectRecord(*selectedId)) list_->clearSelection();
    });
    // Outside the guarded part, so the buttons are brought up to date even when filling the list
    // failed.
    updateButtons();
}

bool THistoryDialog::selectRecord(std::int64_t id) {
    for (std::size_t row = 0; row < records_.size(); ++row) {
        if (records_[row].id != id) continue;
        list_->selectRow(static_cast<int>(row));
        return true;
    }
    return false;
}

// The pointer is good only until the next refresh rebuilds records_. Null means that no row is
// selected, or that the row lies beyond the current records.
const CalibrationRecord* THistoryDialog::selectedRecord() const {
    const QList<QTableWidgetItem*> items = list_->selectedItems();
    if (items.isEmpty()) return nullptr;
    const int row = items.first()->row();
    return row < static_cast<int>(records_.size()) ? &records_[row] : nullptr;
}

void THistoryDialog::updateButtons() {
    const CalibrationRecord* record = selectedRecord();
    loadTable_->setEnabled(record && hasRecordTable(*record));
    certificate_->setEnabled(record && record->kind == RecordKind::Write && actions_.issue &&
                             !issuing_);
    // With nothing selected the caption stays on the certificate. Any selected record other than a
    // verified write turns it to the report, even where the button is disabled.
    certificate_->setText(!record || verifiedWrite(*record) ? CERTIFICATE_BUTTON : REPORT_BUTTON);
    restore_->setEnabled(record && record->foundImage && actions_.restore);
    export_->setEnabled(!records_.empty());
    showDueDate();
}

// The cases are tried in order: no selection clears the label, unavailable due dates give their
// reason, and only then is a missing entry taken to mean no verified calibration.
void THistoryDialog::showDueDate() {
    const CalibrationRecord* record = selectedRecord();
    if (!record) {
        dueLabel_->clear();
    } else if (!dueUnavailable_.isEmpty()) {
        dueLabel_->setText(QStringLiteral("Due dates unknown: %1").arg(dueUnavailable_));
    } else if (const DueTransmitter* due = dueOf(due_, *record)) {
        dueLabel_->setText(dueDateText(*due, actions_.today));
    } else {
        dueLabel_->setText(NO_VERIFIED_CALIBRATION);
    }
    // Depends on the due dates alone, not on the selection, as the list it opens covers all
    // transmitters.
    dueSoon_->setEnabled(dueUnavailable_.isEmpty());
}

void THistoryDialog::loadTableClick() {
    const CalibrationRecord* record = selectedRecord();
    // Checked again because a double click on a row comes here without passing the button's
    // enabled state.
    if (!record || !hasRecordTable(*record)) return;
    guarded([&] { actions_.loadTable(*record); });
}

// The file is made (and a certificate numbered) before the name is asked:
// the name offered holds the number.
void THistoryDialog::certificateClick() {
    const CalibrationRecord* record = selectedRecord();
    if (!record || record->kind != RecordKind::Write || !actions_.issue || issuing_) return;
    // One file at a time: a second click would ask for a second name.
    issuing_ = true;
    updateButtons();
    // The answer may come after the dialog is gone, so the callback holds a QPointer and does
    // nothing once that is null. issuing_ is cleared before updateButtons, which would otherwise
    // keep the button disabled. An empty answer saves nothing.
    actions_.issue(*record, [dialog = QPointer(this)](std::optional<IssuedCertificate> issued) {
        if (!dialog) return;
        dialog->issuing_ = false;
        dialog->updateButtons();
        if (issued) dialog->saveIssued(*issued);
    });
}

void THistoryDialog::saveIssued(const IssuedCertificate& issued) {
    const auto path =
        dialogs_.saveFileName(QString::fromStdString(issued.fileName), PDF_FILTER, "pdf");
    if (!path) return;
    guarded([&] {
        // The notice follows the write, so a failed write shows the error message and never claims
        // a saved file.
        saveFileBytes(*path, issued.pdf);
        notice_->setText(savedText(issued, *path));
        notice_->show();
    });
}

void THistoryDialog::restoreClick() {
    const CalibrationRecord* record = selectedRecord();
    if (!record || !record->foundImage || !actions_.restore) return;
    // A copy, as a refresh during the restore would rebuild records_ under the pointer.
    const CalibrationRecord chosen = *record;
    // The window shows the exchange's progress; this dialog would hide it.
    hide();
    bool began = false;
    guarded([&] { began = actions_.restore(chosen); });
    // The dialog comes back both when the restore declines to begin and when it throws, since
    // `began` is then still false.
    if (!began) show();
}

// Writes records_, the rows the filter shows, and not the whole of all_.
void THistoryDialog::exportClick() {
    if (records_.empty()) return;
    const auto path = dialogs_.saveFileName(CSV_NAME, CSV_FILTER, "csv");
    if (!path) return;
    guarded([&] {
        saveFileBytes(*path, QByteArray::fromStdString(historyCsv(records_, actions_.typeName)));
    });
}

void THistoryDialog::dueSoonClick() {
    delete dueSoonDialog_;
    // The entries are picked at the click; a later setDueTransmitters does not update a list
    // already open.
    dueSoonDialog_ = new TDueListDialog(
        dueWithin(due_, actions_.today, DUE_SOON_DAYS), actions_.today, actions_.typeName,
        QStringLiteral("Due within %1 days").arg(DUE_SOON_DAYS), this);
    dueSoonDialog_->setAttribute(Qt::WA_DeleteOnClose);
    dueSoonDialog_->open();
}

// Reports a std::exception as a message and returns normally, so callers that must know whether
// the action succeeded keep their own flag, as restoreClick does.
void THistoryDialog::guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        dialogs_.message(errorText(error), CAPTION, Buttons::Ok);
    }
}

}  // namespace kaldra
