#pragma once
// The calibration table a record stands for.

#include <string>

#include "calibration/calibration_table.h"
#include "records/calibration_record.h"
#include "records/records_store.h"

namespace kaldra {

// A write: the table file it was built from. A read: the image found, as a
// read fills the table. A restore: the image it sent. Replaces the table's
// data rows and sets sensorId; false, with both untouched, when the record
// holds none of these (or an image with more segments than rows).
bool loadRecordTable(const CalibrationRecord& record, CalibrationTable& table,
                     std::string& sensorId);

// Whether loadRecordTable has something to load.
bool hasRecordTable(const CalibrationRecord& record);
// The same, for a record as a listing has it (without its images and table).
bool hasRecordTable(const ListedRecord& listed);

}  // namespace kaldra
