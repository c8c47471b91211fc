// The History button: the calibration records in a dialog, and what the
// window does for it (load a record's table into the grid, issue a record's
// certificate, work out the due dates). Restoring a record's calibration is
// an exchange (main_window_transmitter.cpp).

#include <QPushButton>

#include "app/history/history_dialog.h"
#include "app/history/history_source.h"
#include "app/main_window/main_window.h"
#include "app/shared/dialog_service.h"
#include "records/records_store.h"
#include "report/certificate_issue.h"
#include "report/laboratory_profile.h"
#include "report/record_table.h"
#include "transmitter/transmitter_operations.h"
#include "ui_main_window.h"
#include "workflow/exchange_worker.h"

namespace kaldra {

namespace {

constexpr const char* LOAD_STEP = "Load from history";
constexpr const char* LOAD_QUESTION = "Save them before the record's table replaces them?";
constexpr const char* PROFILE_CAPTION = "Laboratory profile";

// Throws ProfileError. No path, as in tests and for a program without an
// installation, is no profile.
LaboratoryProfile readProfileAt(const QString& path) {
    return path.isEmpty() ? LaboratoryProfile() : readLaboratoryProfile(path);
}

// The due dates of every transmitter, for the History dialog. Records made
// before the interval was kept take the profile's.
void loadDueDates(const RecordsStore& store, const QString& profilePath,
                  std::vector<DueTransmitter>& due, QString& unknown) {
    try {
        const int interval = readProfileAt(profilePath).conditions.intervalMonths;
        due = dueTransmitters(store, interval);
    } catch (const std::exception& error) {
        // The records are still worth seeing without their due dates.
        unknown = errorText(error);
    }
}

}  // namespace

std::optional<LaboratoryProfile> TForm1::laboratoryProfile() {
    try {
        return readProfileAt(services_.laboratoryProfile);
    } catch (const ProfileError& error) {
        services_.dialogs.message(errorText(error), PROFILE_CAPTION, Buttons::Ok);
        return std::nullopt;
    }
}

// The button is there whenever the Transmitter group is, and usable while
// the records store can be read. At start the writing connection makes the
// store when it is not there yet, upgrades it and takes in the journal's
// outcomes, on the worker; then the reading connection is opened.
void TForm1::openRecordsForHistory() {
    worker().run(
        [this] {
            try {
                recordsStore();
            } catch (const RecordsError&) {
                // Out of reach; a read or write says why when it needs the store.
            }
        },
        [this](std::exception_ptr) {
            showRecordsReachable();
            offerUnfinishedRun();
        },
        this);
}

// How this station opens the store: with its outcome journal and its key.
RecordsAccess TForm1::recordsAccess() const {
    RecordsAccess access;
    access.outcomeJournal = services_.outcomeJournal;
    access.stationKey = services_.stationKey;
    if (services_.recordsGroupWritable) access.newFile = RecordsAccess::NewFile::GroupWritable;
    return access;
}

// On the worker. The store is opened on first use and again after its
// connection was lost (a database server restarted, a network gone and back).
RecordsStore& TForm1::recordsStore() {
    if (records_ && !records_->reachable()) records_.reset();
    if (!records_) {
        records_ = std::make_shared<RecordsStore>(
            RecordsLocation::fromText(services_.recordsDatabase), "kaldra", recordsAccess());
    }
    return *records_;
}

// On the records worker, beside the exchanges: a SQLite store in its
// write-ahead log and a database server both let one connection read while
// another writes. Opened only to read, so a reader's account, which may not
// write the store, sees the history too; the journal's outcomes not stored
// yet are shown as pending.
const RecordsStore& TForm1::readableRecordsStore() {
    if (readingRecords_ && !readingRecords_->reachable()) readingRecords_.reset();
    if (!readingRecords_) {
        recordsReachable_ = false;
        RecordsAccess access = recordsAccess();
        access.mode = RecordsAccess::Mode::ReadOnly;
        readingRecords_ = std::make_shared<RecordsStore>(
            RecordsLocation::fromText(services_.recordsDatabase), "kaldra", access);
    }
    recordsReachable_ = true;
    return *readingRecords_;
}

ExchangeWorker& TForm1::recordsWorker() {
    if (services_.recordsWorker) return *services_.recordsWorker;
    if (!inlineRecordsWorker_) inlineRecordsWorker_ = std::make_unique<InlineExchangeWorker>();
    return *inlineRecordsWorker_;
}

// After each use of the store by the exchanges too: a store that was out of
// reach may be back, or one that answered may have gone.
void TForm1::showRecordsReachable() {
    recordsWorker().run(
        [this] {
            try {
                readableRecordsStore();
            } catch (const RecordsError&) {
            }
        },
        [this](std::exception_ptr) { enableHistoryButton(); }, this);
}

void TForm1::enableHistoryButton() {
    ui_->HistoryButton->setEnabled(recordsReachable_);
}

// The first page of the list is read on the records worker and the dialog
// opens with it; what the last full check found and the due dates, which read
// every transmitter's newest write, follow while the operator already sees
// the list.
void TForm1::History1Click() {
    if (historyLoading_) return;
    historyLoading_ = true;
    const std::optional<std::int32_t> linkedSerial =
        state_.transmitterLinked ? std::optional(identity_.serialNumber()) : std::nullopt;
    const auto page = std::make_shared<std::vector<ListedRecord>>();
    recordsWorker().run(
        [this, page, filter = THistoryDialog::firstFilter(linkedSerial)] {
            readableRecordsStore().listHistory(
                filter, [&](const ListedRecord& listed) { page->push_back(listed); });
        },
        [this, page](std::exception_ptr error) {
            historyLoading_ = false;
            enableHistoryButton();
            guarded([&] {
                if (error) std::rethrow_exception(error);
                openHistory(std::move(*page));
                showHistoryChecks();
            });
        },
        this);
}

// What the last full check found (the window checks no chain itself: that is
// kaldra-cli verify-records' work) and the due dates, read on the records
// worker; `then` gets them here.
void TForm1::loadHistory(std::function<void(LoadedHistory)> then) {
    const auto loaded = std::make_shared<LoadedHistory>();
    recordsWorker().run(
        [this, loaded, profilePath = services_.laboratoryProfile] {
            const RecordsStore& store = readableRecordsStore();
            loaded->lastCheck = store.lastCheck();
            loadDueDates(store, profilePath, loaded->due, loaded->dueUnknown);
        },
        [this, loaded, then = std::move(then)](std::exception_ptr error) {
            enableHistoryButton();
            guarded([&] {
                if (error) std::rethrow_exception(error);
                then(std::move(*loaded));
            });
        },
        this);
}

void TForm1::showHistoryChecks() {
    loadHistory([this](LoadedHistory history) {
        if (!historyDialog_) return;
        historyDialog_->showLastCheck(history.lastCheck);
        historyDialog_->setDueTransmitters(std::move(history.due), history.dueUnknown);
    });
}

void TForm1::openHistory(std::vector<ListedRecord> firstPage) {
    HistoryActions actions;
    actions.loadTable = [this](const CalibrationRecord& record) { loadRecordIntoTable(record); };
    if (state_.transmitterLinked)
        actions.restore = [this](const CalibrationRecord& record) {
            return restoreFromHistory(record);
        };
    actions.issue = [this](const CalibrationRecord& record, HistoryActions::IssuedThen then) {
        issueFromHistory(record, std::move(then));
    };
    actions.typeName = deviceTypeText;
    actions.today = services_.today();
    const std::optional<std::int32_t> linkedSerial =
        state_.transmitterLinked ? std::optional(identity_.serialNumber()) : std::nullopt;
    auto source = std::make_shared<WorkerHistorySource>(
        recordsWorker(), [this]() -> const RecordsStore& { return readableRecordsStore(); });
    delete historyDialog_;
    historyDialog_ = new THistoryDialog(std::move(source), services_.dialogs, actions, linkedSerial,
                                        this, std::move(firstPage));
    historyDialog_->setAttribute(Qt::WA_DeleteOnClose);
    historyDialog_->open();
}

// After a restore begun from the dialog: the dialog comes back with the
// records read afresh, the restore's own among them.
void TForm1::showHistoryAgain() {
    if (!historyDialog_) return;
    historyDialog_->refresh();
    showHistoryChecks();
    historyDialog_->show();
}

// Numbering a certificate and keeping its file's checksum write to the
// store, so the store as a writer has it is needed, on the worker.
void TForm1::issueFromHistory(const CalibrationRecord& record, HistoryActions::IssuedThen then) {
    const std::optional<LaboratoryProfile> profile = laboratoryProfile();
    if (!profile) {
        then(std::nullopt);
        return;
    }
    const auto issued = std::make_shared<IssuedCertificate>();
    worker().run(
        [this, issued, record, profile = *profile, type = deviceTypeText(record.deviceType),
         separator = table_.decimalSeparator()] {
            *issued = issueCertificate(recordsStore(), record, profile, type, separator);
        },
        [this, issued, then = std::move(then)](std::exception_ptr error) {
            showRecordsReachable();
            if (!error) {
                then(std::move(*issued));
                return;
            }
            then(std::nullopt);
            guarded([error] { std::rethrow_exception(error); });
        },
        this);
}

void TForm1::loadRecordIntoTable(const CalibrationRecord& record) {
    if (!settleUnsavedTable(LOAD_QUESTION)) return;
    loadTable(LOAD_STEP, [&] {
        std::string sensorId;
        if (loadRecordTable(record, table_, sensorId)) setSensorIdText(sensorId);
    });
}

}  // namespace kaldra
