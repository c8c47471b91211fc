// The History button: the calibration records in a dialog, and what the
// window does for it (load a record's table into the grid). Restoring a
// record's calibration is an exchange (main_window_transmitter.cpp).

#include <QPushButton>

#include "app/dialog_service.h"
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

// The button is there whenever the Transmitter group is, and usable once the
// records store is open.
void TForm1::openRecordsForHistory() {
    try {
        recordsStore();
    } catch (const RecordsError&) {
        // The store is out of reach; a read or write says why when it needs it.
    }
    ui_->HistoryButton->setEnabled(records_ != nullptr);
}

void TForm1::History1Click() {
    if (!records_) return;
    HistoryActions actions;
    actions.loadTable = [this](const CalibrationRecord& record) { loadRecordIntoTable(record); };
    if (state_.transmitterLinked)
        actions.restore = [this](const CalibrationRecord& record) { restoreFromHistory(record); };
    actions.typeName = deviceTypeText;
    actions.decimalSeparator = table_.decimalSeparator();
    const std::optional<std::int32_t> linkedSerial =
        state_.transmitterLinked ? std::optional(identity_.serialNumber()) : std::nullopt;
    delete historyDialog_;
    historyDialog_ = new THistoryDialog(*records_, services_.dialogs, actions, linkedSerial, this);
    historyDialog_->setAttribute(Qt::WA_DeleteOnClose);
    historyDialog_->open();
}

void TForm1::loadRecordIntoTable(const CalibrationRecord& record) {
    if (!settleUnsavedTable(LOAD_QUESTION)) return;
    loadTable(LOAD_STEP, [&] {
        std::string sensorId;
        if (loadRecordTable(record, table_, sensorId)) setSensorIdText(sensorId);
    });
}

}  // namespace kaldra
