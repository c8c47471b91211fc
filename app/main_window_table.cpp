// The "Calibration Data" group: the grid and its row, file and extrapolation
// buttons.

#include <QFile>

#include "app/dialog_service.h"
#include "app/main_window.h"
#include "app/table_history.h"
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
// leaves it as it was. Loading the file is one undo step.
void TForm1::Open1Click() {
    if (services_.dialogs.message("Are you sure?", "All cells will be overwritten!",
                                  Buttons::YesNo) != Answer::Yes)
        return;
    const std::optional<QString> path = services_.dialogs.openFileName(FILE_FILTER);
    if (!path) return;
    loadTable("Open File", [this, &path] {
        table_.clearDataRows();
        // Rows read before a failure stay in the table, and so does the
        // sensor ID when it was read; a file without a line leaves the field
        // as it is.
        std::optional<std::string> sensorId;
        struct ShowSensorId {
            TForm1* window;
            const std::optional<std::string>& bytes;
            ~ShowSensorId() {
                if (bytes) window->setSensorIdText(*bytes);
            }
        } showSensorId{this, sensorId};
        loadCalibrationFile(QFile::encodeName(*path).toStdString(), table_, sensorId);
    });
}

void TForm1::Saveas1Click() {
    const std::optional<std::string> sensorId = sensorIdBytes("The file was not saved.");
    if (!sensorId) return;
    // A sensor ID or cell the file cannot carry is refused before the dialog.
    savableCalibrationFileText(table_, *sensorId);
    const QString proposed = ui_->Edit1->text() + "_" + ui_->Edit3->text();
    const std::optional<QString> path =
        services_.dialogs.saveFileName(proposed, FILE_FILTER, FILE_SUFFIX);
    if (!path) return;
    saveCalibrationFile(QFile::encodeName(*path).toStdString(), table_, *sensorId);
    tableHistory().markSaved();
}

void TForm1::StringGrid1Exit() {
    // With Autoscaling the table defines the axis range.
    if (ui_->CheckBox2->isChecked()) state_.graphRescale = true;
}

}  // namespace kaldra
