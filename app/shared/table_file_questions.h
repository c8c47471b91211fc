#pragma once
// What the window and the station ask and tell when a table file is opened:
// whose sensor ID to keep, and what the file held that is not in the table.

#include <QString>
#include <optional>
#include <string>

#include "app/shared/dialog_service.h"
#include "calibration/calibration_file.h"
#include "transmitter/calibration_image.h"

namespace kaldra {

// The sensor ID to take from a file opened for a linked transmitter that
// holds `held` (nothing when its calibration is not known). When the next
// write would put the file's over the transmitter's own, the operator is
// asked; the answer by default (Return) keeps the transmitter's.
std::string sensorIdToKeep(DialogService& dialogs, const std::optional<CalibrationImage>& held,
                           const std::string& fileSensorId);

// Tells of rows left out and lines that are no table rows; nothing when the
// file was read in full.
void showTableFileNotes(DialogService& dialogs, const TableFileNotes& notes);

}  // namespace kaldra
