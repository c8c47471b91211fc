#pragma once
// The transmitter's calibration date: a day count, whole days since
// 30 December 1899, kept as a double in its identity record.

#include <QDate>
#include <QString>
#include <optional>
#include <string>

namespace kaldra {

double dayCountOf(const QDate& date);

// The date a day count names, a fraction of a day ignored. Nothing for a day
// count that is no date from 1 January of the year 1 to 31 December 9999: a
// transmitter never calibrated may hold any bytes there.
std::optional<QDate> dateOfDayCount(double dayCount);

// In the user's short date format; empty for a day count that is no date.
QString calibrationDateText(double dayCount);

// As yyyy-mm-dd; nothing for a day count that is no date.
std::optional<std::string> isoDateOfDayCount(double dayCount);

}  // namespace kaldra
