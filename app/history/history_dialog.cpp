/*
 * Shows the calibration records in a list that follows the filter controls, and acts on the
 * selected one. A changed control goes through refresh to the model, which asks the source for
 * pages and reports them through pageArrived; from there and from selection changes, updateButtons
 * sets the buttons and the due date. Listed records are incomplete, so loading a table, issuing a
 * certificate and restoring first read the whole record by its id. Answers arrive in callbacks,
 * where guarded turns exceptions into messages.
 */
#include "app/history/history_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>
#include <exception>

#include "app/history/due_list_dialog.h"
#include "app/history/history_list_model.h"
#include "app/history/history_source.h"
#include "app/history/login_attempts_dialog.h"
#include "app/shared/dialog_service.h"
#include "app/shared/table_export.h"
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
constexpr const char* NO_SUCH_RECORD = "The record is no longer in the store.";
constexpr const char* DATE_FORMAT = "yyyy-MM-dd";

// The kind choice's entries, in its order; the first lists every kind.
const std::pair<const char*, std::optional<RecordKind>> KIND_CHOICES[] = {
    {"All kinds", std::nullopt},
    {"Reads", RecordKind::Read},
    {"Writes", RecordKind::Write},
    {"Restores", RecordKind::Restore},
};

// A write that did not verify gets a report, never a certificate.
bool verifiedWrite(const CalibrationRecord& record) {
    return record.kind == RecordKind::Write && record.outcome == WriteOutcome::Verified;
}

// Type and serial number must both match, so an equal number on another type does not count. The
// pointer leads into the given vector and lasts only while its elements stay in place; null when
// there is no match.
const DueTransmitter* dueOf(const std::vector<DueTransmitter>& due,
                            const CalibrationRecord& record) {
    for (const DueTransmitter& transmitter : due)
        if (transmitter.deviceType == record.deviceType &&
            transmitter.serialNumber == record.serialNumber)
            return &transmitter;
    return nullptr;
}

QString savedText(const IssuedCertificate& issued, const QString& path) {
    // Both texts go into one arg call, which fills the places in a single pass, so a percent sign
    // in the path is not read as another place.
    if (issued.isCertificate && issued.number)
        return QStringLiteral("Certificate %1 saved to %2").arg(issued.number->number, path);
    return QStringLiteral("Report saved to %1").arg(path);
}

}  // namespace

THistoryDialog::THistoryDialog(std::shared_ptr<HistorySource> source, DialogService& dialogs,
                               HistoryActions actions, std::optional<std::int32_t> linkedSerial,
                               QWidget* parent, std::optional<std::vector<ListedRecord>> firstPage)
    : QDialog(parent),
      source_(std::move(source)),
      dialogs_(dialogs),
      actions_(std::move(actions)),
      linkedSerial_(linkedSerial) {
    setWindowTitle(CAPTION);
    model_ = new HistoryListModel(*source_, actions_.typeName, this);
    buildWidgets();
    // Connected before setFilter: a first page read beforehand is taken inside that call, and its
    // pageArrived would otherwise go unheard.
    connect(model_, &HistoryListModel::pageArrived, this, &THistoryDialog::pageArrived);
    connect(model_, &HistoryListModel::failed, this, [this](std::exception_ptr error) {
        guarded([error] { std::rethrow_exception(error); });
    });
    // The controls still stand at their starting values, so filter selects the same records as
    // firstFilter: the linked serial number if there is one, all kinds, no dates. The two have to
    // stay in step for firstPage to fit.
    model_->setFilter(filter(), std::move(firstPage));
}

THistoryDialog::~THistoryDialog() = default;

HistoryFilter THistoryDialog::firstFilter(std::optional<std::int32_t> linkedSerial) {
    HistoryFilter filter;
    filter.serialNumber = linkedSerial;
    return HistoryListModel::firstPageOf(filter);
}

const std::vector<CalibrationRecord>& THistoryDialog::records() const {
    return model_->records();
}

HistoryFilter THistoryDialog::filter() const {
    HistoryFilter filter;
    if (thisTransmitter_->isChecked() && linkedSerial_) filter.serialNumber = *linkedSerial_;
    // A combo box without a current entry has index -1, which is raised to 0, the entry for all
    // kinds.
    filter.kind = KIND_CHOICES[std::max(0, kind_->currentIndex())].second;
    if (dates_->isChecked()) {
        filter.from = from_->date().startOfDay();
        // The end is the start of the following day, so the last day counts in full: with
        // 2026-03-31 in the field, until is 2026-04-01 at the start of the local day.
        filter.until = to_->date().addDays(1).startOfDay();
    }
    return filter;
}

void THistoryDialog::showLastCheck(const std::optional<KeptCheck>& check) {
    const bool damage = check && check->foundDamage();
    faultBar_->setText(damage ? QStringLiteral("%1 The history below may not be what was "
                                               "recorded; tell the administrator.")
                                    .arg(lastCheckDamageText(*check))
                              : QString());
    faultBar_->setVisible(damage);
}

void THistoryDialog::setDueTransmitters(std::vector<DueTransmitter> due,
                                        const QString& unavailable) {
    due_ = std::move(due);
    dueUnavailable_ = unavailable;
    showDueDate();
}

// Creates the widgets, lays them out and only then connects them. Checking a radio button or
// filling the kind choice emits signals, and refresh would read controls that do not exist yet.
void THistoryDialog::buildWidgets() {
    thisTransmitter_ = new QRadioButton(
        linkedSerial_ ? QString("This transmitter (serial number %1)").arg(*linkedSerial_)
                      : QString("This transmitter"),
        this);
    allTransmitters_ = new QRadioButton("All transmitters", this);
    thisTransmitter_->setEnabled(linkedSerial_.has_value());
    (linkedSerial_ ? thisTransmitter_ : allTransmitters_)->setChecked(true);
    auto* filter = new QHBoxLayout;
    filter->addWidget(thisTransmitter_);
    filter->addWidget(allTransmitters_);
    filter->addStretch();
    buildFilter();
    filter->addWidget(kind_);
    filter->addWidget(dates_);
    filter->addWidget(from_);
    filter->addWidget(new QLabel("to", this));
    filter->addWidget(to_);

    faultBar_ = new QLabel(this);
    faultBar_->setWordWrap(true);
    faultBar_->setStyleSheet(
        "QLabel { background: #fff3cd; color: #664d03; border: 1px solid #e0b000; padding: 6px; }");
    faultBar_->hide();
    list_ = new QTableView(this);
    list_->setModel(model_);
    list_->verticalHeader()->hide();
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->horizontalHeader()->setStretchLastSection(true);

    dueLabel_ = new QLabel(this);
    dueSoon_ = new QPushButton(QStringLiteral("Due within %1 days...").arg(DUE_SOON_DAYS), this);
    // Buttons in a dialog are auto-default, so Enter in another field could press one; this
    // excludes the buttons that act.
    dueSoon_->setAutoDefault(false);
    auto* due = new QHBoxLayout;
    due->addWidget(dueLabel_, 1);
    due->addWidget(dueSoon_);
    loginAttempts_ = new QPushButton(QStringLiteral("Login Attempts..."), this);
    loginAttempts_->setAutoDefault(false);
    due->addWidget(loginAttempts_);

    loadTable_ = new QPushButton("Load Table", this);
    certificate_ = new QPushButton(CERTIFICATE_BUTTON, this);
    restore_ = new QPushButton("Restore...", this);
    export_ = new QPushButton("Export CSV...", this);
    auto* close = new QPushButton("Close", this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {loadTable_, certificate_, restore_, export_}) {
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

    // The two radio buttons exclude each other, so a change of either one toggles this one;
    // connecting both would list the records twice per change.
    connect(thisTransmitter_, &QRadioButton::toggled, this, &THistoryDialog::refresh);
    connect(kind_, &QComboBox::currentIndexChanged, this, &THistoryDialog::refresh);
    connect(dates_, &QCheckBox::toggled, this, &THistoryDialog::refresh);
    connect(from_, &QDateEdit::dateChanged, this, &THistoryDialog::refresh);
    connect(to_, &QDateEdit::dateChanged, this, &THistoryDialog::refresh);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &THistoryDialog::updateButtons);
    connect(list_, &QTableView::doubleClicked, this, &THistoryDialog::loadTableClick);
    connect(loadTable_, &QPushButton::clicked, this, &THistoryDialog::loadTableClick);
    connect(certificate_, &QPushButton::clicked, this, &THistoryDialog::certificateClick);
    connect(restore_, &QPushButton::clicked, this, &THistoryDialog::restoreClick);
    connect(export_, &QPushButton::clicked, this, &THistoryDialog::exportClick);
    connect(dueSoon_, &QPushButton::clicked, this, &THistoryDialog::dueSoonClick);
    connect(loginAttempts_, &QPushButton::clicked, this, &THistoryDialog::loginAttemptsClick);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// Kind and dates narrow the list; off, or all kinds, they list everything.
void THistoryDialog::buildFilter() {
    kind_ = new QComboBox(this);
    // The entries keep the order of KIND_CHOICES because filter uses the chosen index to look up
    // the kind.
    for (const auto& [text, kind] : KIND_CHOICES) kind_->addItem(text);
    dates_ = new QCheckBox("From", this);
    const QDate today = actions_.today.isValid() ? actions_.today : QDate::currentDate();
    from_ = new QDateEdit(today.addMonths(-1), this);
    to_ = new QDateEdit(today, this);
    for (QDateEdit* date : {from_, to_}) {
        date->setDisplayFormat(DATE_FORMAT);
        date->setCalendarPopup(true);
    }
}

void THistoryDialog::refresh() {
    // The pointer leads into the model's own records, which setFilter clears, so the id is copied
    // first. pageArrived then looks for that id.
    const CalibrationRecord* selected = selectedRecord();
    keepSelected_ = selected ? std::optional(selected->id) : std::nullopt;
    guarded([this] { model_->setFilter(filter()); });
    // Resetting the model drops the selection without a selectionChanged signal, so the buttons
    // are updated by hand.
    updateButtons();
}

void THistoryDialog::pageArrived() {
    // The last column keeps stretching to the list's edge: sizing it to
    // its contents as well would leave a gap beside it.
    for (int column = 0; column + 1 < model_->columnCount(); ++column)
        list_->resizeColumnToContents(column);
    // A record that is not listed yet stays remembered, and the search is repeated when a later
    // page arrives.
    if (keepSelected_ && selectRecord(*keepSelected_)) keepSelected_.reset();
    updateButtons();
}

bool THistoryDialog::selectRecord(std::int64_t id) {
    const std::optional<int> row = model_->rowOf(id);
    if (!row) return false;
    list_->selectRow(*row);
    return true;
}

// Points into the model's list, so the result must not be kept across a new page or a new filter,
// which can move or remove the elements. Null when nothing is selected.
const ListedRecord* THistoryDialog::selectedListed() const {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= model_->rowCount()) return nullptr;
    return &model_->listed(rows.first().row());
}

const CalibrationRecord* THistoryDialog::selectedRecord() const {
    const ListedRecord* listed = selectedListed();
    return listed ? &listed->record : nullptr;
}

// The action is copied into the callback, because the answer may come after this call has
// returned. A failed read, a record gone from the store and a standard exception from the action
// all end as a message from guarded.
void THistoryDialog::withSelectedRecord(
    const std::function<void(const CalibrationRecord&)>& action) {
    const CalibrationRecord* selected = selectedRecord();
    if (!selected) return;
    source_->load(
        selected->id,
        [this, action](std::optional<CalibrationRecord> record, std::exception_ptr error) {
            guarded([&] {
                if (error) std::rethrow_exception(error);
                if (!record) throw std::runtime_error(NO_SUCH_RECORD);
                action(*record);
            });
        },
        this);
}

// Sets what depends on the selected record, on the actions the window supplied and on issuing_.
// The click handlers test the same conditions again, so a change here has to be made there too.
void THistoryDialog::updateButtons() {
    const ListedRecord* listed = selectedListed();
    const CalibrationRecord* record = listed ? &listed->record : nullptr;
    loadTable_->setEnabled(listed && hasRecordTable(*listed));
    certificate_->setEnabled(record && record->kind == RecordKind::Write && actions_.issue &&
                             !issuing_);
    certificate_->setText(!record || verifiedWrite(*record) ? CERTIFICATE_BUTTON : REPORT_BUTTON);
    // The listed record comes without its images, so holdsFoundImage tells whether there is one to
    // write back.
    restore_->setEnabled(listed && listed->holdsFoundImage && actions_.restore);
    // Without a linked transmitter there is nothing to restore to; say so
    // where the operator looks for the button's reason.
    restore_->setToolTip(actions_.restore
                             ? QString()
                             : QStringLiteral("Restore writes to the linked transmitter: "
                                              "open the port and connect it first"));
    export_->setEnabled(model_->rowCount() > 0);
    showDueDate();
}

// The reason for unknown due dates is tested before the lookup: otherwise a missing entry in due_
// would read as no verified calibration, though the dates were simply not worked out.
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
    // An empty due_ would open a list saying that no transmitter is due, so the button is off
    // while the dates are unknown.
    dueSoon_->setEnabled(dueUnavailable_.isEmpty());
}

void THistoryDialog::loadTableClick() {
    const ListedRecord* listed = selectedListed();
    if (!listed || !hasRecordTable(*listed)) return;
    withSelectedRecord([this](const CalibrationRecord& record) { actions_.loadTable(record); });
}

// The file is made (and a certificate numbered) before the name is asked:
// the name offered holds the number.
void THistoryDialog::certificateClick() {
    const CalibrationRecord* selected = selectedRecord();
    if (!selected || selected->kind != RecordKind::Write || !actions_.issue || issuing_) return;
    // One file at a time: a second click would ask for a second name.
    issuing_ = true;
    updateButtons();
    // Ends the issuing state with or without a file, so each way out of the steps below has to
    // call it. Issuing runs away from this thread and the dialog may be gone by the time it ends,
    // hence the QPointer.
    const auto issued = [dialog = QPointer(this)](std::optional<IssuedCertificate> issued) {
        if (!dialog) return;
        dialog->issuing_ = false;
        dialog->updateButtons();
        if (issued) dialog->saveIssued(*issued);
    };
    source_->load(
        selected->id,
        [this, issued](std::optional<CalibrationRecord> record, std::exception_ptr error) {
            if (error || !record) {
                issued(std::nullopt);
                guarded([&] {
                    if (error) std::rethrow_exception(error);
                    throw std::runtime_error(NO_SUCH_RECORD);
                });
                return;
            }
            actions_.issue(*record, issued);
        },
        this);
}

void THistoryDialog::saveIssued(const IssuedCertificate& issued) {
    const auto path =
        dialogs_.saveFileName(QString::fromStdString(issued.fileName), PDF_FILTER, "pdf");
    if (!path) return;
    guarded([&] {
        saveFileBytes(*path, issued.pdf);
        notice_->setText(savedText(issued, *path));
        notice_->show();
    });
}

void THistoryDialog::restoreClick() {
    const ListedRecord* listed = selectedListed();
    if (!listed || !listed->holdsFoundImage || !actions_.restore) return;
    withSelectedRecord([this](const CalibrationRecord& record) {
        // The window shows the exchange's progress; this dialog would hide it.
        hide();
        // Stays false when restore throws a standard exception as well as when it declines, so the
        // dialog comes back in both cases; once a restore has begun, it is left hidden for the
        // window to show again.
        bool began = false;
        guarded([&] { began = actions_.restore(record); });
        if (!began) show();
    });
}

// Every record the filter holds, not only those fetched so far.
void THistoryDialog::exportClick() {
    if (model_->rowCount() == 0) return;
    const auto path = dialogs_.saveFileName(CSV_NAME, CSV_FILTER, "csv");
    if (!path) return;
    // The model's filter is the one the list was made with; the page limit and the older-than mark
    // are put only on a copy in fetchMore.
    source_->list(
        model_->filter(),
        [this, path = *path](std::vector<ListedRecord> listed, std::exception_ptr error) {
            guarded([&] {
                if (error) std::rethrow_exception(error);
                std::vector<CalibrationRecord> records;
                records.reserve(listed.size());
                for (ListedRecord& each : listed) records.push_back(std::move(each.record));
                saveFileBytes(path,
                              QByteArray::fromStdString(historyCsv(records, actions_.typeName)));
            });
        },
        this);
}

void THistoryDialog::dueSoonClick() {
    // Deleting a list still open leaves a single one at a time. A closed one deletes itself, which
    // sets the QPointer to null, and deleting null does nothing.
    delete dueSoonDialog_;
    dueSoonDialog_ = new TDueListDialog(
        dueWithin(due_, actions_.today, DUE_SOON_DAYS), actions_.today, actions_.typeName,
        QStringLiteral("Due within %1 days").arg(DUE_SOON_DAYS), this);
    dueSoonDialog_->setAttribute(Qt::WA_DeleteOnClose);
    dueSoonDialog_->open();
}

void THistoryDialog::loginAttemptsClick() {
    source_->loginAttempts(
        [this](std::vector<RecordedLoginAttempt> attempts, std::exception_ptr error) {
            guarded([&] {
                if (error) std::rethrow_exception(error);
                // The open list is replaced only once the new attempts have been read; after an
                // error it stays.
                delete loginAttemptsDialog_;
                loginAttemptsDialog_ = new TLoginAttemptsDialog(attempts, this);
                loginAttemptsDialog_->setAttribute(Qt::WA_DeleteOnClose);
                loginAttemptsDialog_->open();
            });
        },
        this);
}

// Runs the action and shows a standard exception as a message, because Qt does not support
// exceptions that travel through its event delivery. Failures that arrive as an exception pointer
// are rethrown inside it to get the same treatment.
void THistoryDialog::guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        dialogs_.message(errorText(error), CAPTION, Buttons::Ok);
    }
}

}  // namespace kaldra
