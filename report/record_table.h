#pragma once
// The calibration table a record stands for.

#include <string>

#include "calibration/calibration_table.h"
#include "records/calibration_record.h"

namespace kaldra {

// A write: the table file it was built from. A read: the image found, as a
// read fills the table. A restore: the image it sent. Replaces the table's
// data rows and sets sensorId; false, with both untouched, when the record
// holds none of these (or an image with more segments than rows).
bool loadRecordTable(const CalibrationRecord& record, CalibrationTable& table,
                     std::string& sensorId);

// Whether loadRecordTable has something to load.
bool hasRecordTable(const CalibrationRecord& record);

}  // namespace kaldra
