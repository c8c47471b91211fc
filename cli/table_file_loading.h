#pragma once
// Loading a table file in kaldra-cli: what the loader noted about the file
// (rows left out, lines that are no table rows) goes to standard error as
// warnings; a file that is no text is refused with its reason.

#include <ostream>
#include <string>

#include "calibration/calibration_file.h"
#include "calibration/calibration_table.h"

namespace kaldra::cli {

// "kaldra-cli: warning: PATH: ..." for each thing `notes` holds.
void warnOfTableFileNotes(const std::string& path, const TableFileNotes& notes, std::ostream& err);

// loadCalibrationFile, with its notes told on `err`. Throws as it does.
TableFileNotes loadTableFile(const std::string& path, CalibrationTable& table,
                             std::string& sensorId, std::ostream& err);

}  // namespace kaldra::cli
