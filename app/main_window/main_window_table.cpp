// The "Calibration Data" group: the grid and its row, file and extrapolation
// buttons.

#include <QFile>
#include <exception>

#include "app/main_window/main_window.h"
#include "app/main_window/table_history.h"
#include "app/shared/dialog_service.h"
#include "app/shared/table_file_questions.h"
#include "calibration/calibration_file.h"
#include "calibration/extrapolation.h"
#include "platform/single_byte_text.h"
#include "ui_main_window.h"

namespace kaldra {

namespace {
const QString FILE_FILTER = QStringLiteral("*.txt");
const QString FILE_SUFFIX = QStringLiteral("txt");
}  // namespace

void TForm1::BitBtn1Click() {
    if (services_.dialogs.message("Are you sure?", "All cells will be erased!", Buttons::YesNo) ==
        Answer::Yes)
        editTable("Clear All", [this] { table_.clearDataRows(); });
}

void TForm1::BitBtn6Click() {
    editTable("Delete Row", [this] { table_.deleteRow(); });
}

void TForm1::BitBtn7Click() {
    if (table_.isFull()) {
        services_.dialogs.message("You must delete one row.", "Calibration data table is full.",
                                  Buttons::Ok);
        return;
    }
    editTable("Insert Row", [this] { table_.insertRow(); });
}

void TForm1::BitBtn8Click() {
    editTable("Extrapolation", [this] { extrapolateCurrentRow(table_); });
}

// The table is cleared only once a file was chosen: cancelling the dialog
// leaves it as it was, and so does a file that is no text. Loading the file
// is one undo step.
void TForm1::Open1Click() {
    if (services_.dialogs.message("Are you sure?", "All cells will be overwritten!",
                                  Buttons::YesNo) != Answer::Yes)
        return;
    const std::optional<QString> path = services_.dialogs.openFileName(FILE_FILTER);
    if (!path) return;
    CalibrationTable loaded(table_.decimalSeparator());
    std::optional<std::string> sensorId;
    TableFileNotes notes;
    std::exception_ptr failure;
    try {
        notes = loadCalibrationFile(QFile::encodeName(*path).toStdString(), loaded, sensorId);
    } catch (const NotATableFileError&) {
        throw;
    } catch (const FileError&) {
        // Rows read before a failure still go into the table, and so does
        // the sensor ID when it was read.
        failure = std::current_exception();
    }
    // A file without a line leaves the field as it is.
    if (sensorId && state_.transmitterLinked)
        sensorId = sensorIdToKeep(services_.dialogs, linkedImage_, *sensorId);
    loadTable("Open File", [this, &loaded, &sensorId, failure] {
        table_.clearDataRows();
        for (int row = CalibrationTable::FIRST_DATA_ROW; row <= CalibrationTable::LAST_DATA_ROW;
             ++row)
            for (const int column :
                 {CalibrationTable::DEW_POINT_COLUMN, CalibrationTable::CAPACITANCE_COLUMN})
                table_.setCellText(column, row, loaded.cellText(column, row));
        if (sensorId) setSensorIdText(*sensorId);
        if (failure) std::rethrow_exception(failure);
    });
    showTableFileNotes(services_.dialogs, notes);
}

void TForm1::Saveas1Click() {
    const std::optional<std::string> sensorId = sensorIdBytes("The file was not saved.");
    if (!sensorId) return;
    // A sensor ID or cell the file cannot carry is refused before the dialog.
    savableCalibrationFileText(table_, *sensorId);
    const std::optional<QString> path =
        services_.dialogs.saveFileName(proposedFileName(), FILE_FILTER, FILE_SUFFIX);
    if (!path) return;
    saveCalibrationFile(QFile::encodeName(*path).toStdString(), table_, *sensorId);
    tableHistory().markSaved();
}

void TForm1::StringGrid1Exit() {
    // With Autoscaling the table defines the axis range.
    if (ui_->CheckBox2->isChecked()) state_.graphRescale = true;
}

}  // namespace kaldra
