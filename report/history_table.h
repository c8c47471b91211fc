#pragma once
// The calibration history as a table: the columns `kaldra-cli history`
// prints, one row per record, and the same as CSV for a spreadsheet.

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "records/calibration_record.h"

namespace kaldra {

// Record, time (UTC), kind, laboratory, type, serial number, outcome.
QStringList historyColumns();

// The name of a device type, as the transmitter code knows it.
using TypeNamer = std::function<std::string(std::uint16_t deviceType)>;

// One record's cells, in the columns' order: "-" where a record has no
// laboratory or no outcome (a read).
QStringList historyRow(const CalibrationRecord& record, const TypeNamer& typeName);

// A header line and one line per record, comma-separated, CR LF at each line's
// end; a cell holding a comma, a quote or a line break is quoted, its quotes
// doubled.
std::string historyCsv(const std::vector<CalibrationRecord>& records, const TypeNamer& typeName);

}  // namespace kaldra
