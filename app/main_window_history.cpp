// The History button: the calibration records in a dialog, and what the
// window does for it (load a record's table into the grid). Restoring a
// record's calibration is an exchange (main_window_transmitter.cpp).

#include <QPushButton>

#include "app/dialog_service.h"
#include "app/exchange_worker.h"
#include "app/history_dialog.h"
#include "app/main_window.h"
#include "records/records_store.h"
#include "report/record_table.h"
#include "transmitter/transmitter_operations.h"
#include "ui_main_window.h"

namespace kaldra {

namespace {

constexpr const char* LOAD_STEP = "Load from history";
constexpr const char* LOAD_QUESTION = "Save them before the record's table replaces them?";

}  // namespace

// The button is there whenever the Transmitter group is, and usable while
// the records store can be reached: asked at start and again with each use of
// the store, all of it on the worker.
void TForm1::openRecordsForHistory() {
    worker().run([this] { recordsStoreIfReachable(); },
                 [this](std::exception_ptr) { showRecordsReachable(); }, this);
}

// On the worker. The store is opened on first use and again after its
// connection was lost (a database server restarted, a network gone and back).
RecordsStore& TForm1::recordsStore() {
    if (records_ && !records_->reachable()) records_.reset();
    if (!records_) {
        recordsReachable_ = false;
        RecordsAccess access;
        access.outcomeJournal = services_.outcomeJournal;
        records_ = std::make_shared<RecordsStore>(
            RecordsLocation::fromText(services_.recordsDatabase), "kaldra", access);
    }
    recordsReachable_ = true;
    return *records_;
}

// On the worker. The store as a writer has it, or, for an account that may
// only read it, opened read-only: the history needs no write access.
RecordsStore& TForm1::readableRecordsStore() {
    try {
        return recordsStore();
    } catch (const RecordsError&) {
        if (readOnlyRecords_ && !readOnlyRecords_->reachable()) readOnlyRecords_.reset();
        if (!readOnlyRecords_) {
            RecordsAccess access;
            access.mode = RecordsAccess::Mode::ReadOnly;
            access.outcomeJournal = services_.outcomeJournal;
            readOnlyRecords_ = std::make_shared<RecordsStore>(
                RecordsLocation::fromText(services_.recordsDatabase), "kaldra", access);
        }
        recordsReachable_ = true;
        return *readOnlyRecords_;
    }
}

void TForm1::recordsStoreIfReachable() {
    try {
        readableRecordsStore();
    } catch (const RecordsError&) {
        // Out of reach; a read or write says why when it needs the store.
    }
}

void TForm1::showRecordsReachable() {
    ui_->HistoryButton->setEnabled(recordsReachable_);
}

void TForm1::History1Click() {
    if (historyLoading_) return;
    loadHistory([this](LoadedHistory history) { openHistory(std::move(history)); });
}

// Every record, and the check of their chain, read on the worker; `then`
// gets them here.
void TForm1::loadHistory(std::function<void(LoadedHistory)> then) {
    historyLoading_ = true;
    const auto records = std::make_shared<LoadedHistory>();
    worker().run(
        [this, records] {
            RecordsStore& store = readableRecordsStore();
            records->records = store.history();
            records->fault = store.verifyRecords().fault;
        },
        [this, records, then = std::move(then)](std::exception_ptr error) {
                     historyLoading_ = false;
                     showRecordsReachable();
                     guarded([&] {
                         if (error) std::rethrow_exception(error);
                         then(std::move(*records));
                     });
                 },
                 this);
}

void TForm1::openHistory(LoadedHistory history) {
    HistoryActions actions;
    actions.loadTable = [this](const CalibrationRecord& record) { loadRecordIntoTable(record); };
    if (state_.transmitterLinked)
        actions.restore = [this](const CalibrationRecord& record) {
            return restoreFromHistory(record);
        };
    actions.typeName = deviceTypeText;
    actions.decimalSeparator = table_.decimalSeparator();
    const std::optional<std::int32_t> linkedSerial =
        state_.transmitterLinked ? std::optional(identity_.serialNumber()) : std::nullopt;
    delete historyDialog_;
    historyDialog_ = new THistoryDialog(std::move(history.records), services_.dialogs, actions,
                                        linkedSerial, this);
    historyDialog_->showRecordsFault(history.fault);
    historyDialog_->setAttribute(Qt::WA_DeleteOnClose);
    historyDialog_->open();
}

// After a restore begun from the dialog: the dialog comes back with the
// records read afresh, the restore's own among them.
void TForm1::showHistoryAgain() {
    if (!historyDialog_) return;
    loadHistory([this](LoadedHistory history) {
        if (!historyDialog_) return;
        historyDialog_->setRecords(std::move(history.records));
        historyDialog_->showRecordsFault(history.fault);
        historyDialog_->show();
    });
}

void TForm1::loadRecordIntoTable(const CalibrationRecord& record) {
    if (!settleUnsavedTable(LOAD_QUESTION)) return;
    loadTable(LOAD_STEP, [&] {
        std::string sensorId;
        if (loadRecordTable(record, table_, sensorId)) setSensorIdText(sensorId);
    });
}

}  // namespace kaldra
