#pragma once
// The transmitter's calibration date: whole days since 30 December 1899.

#include <QDate>
#include <QString>

namespace kaldra {

double dayCountOf(const QDate& date);

// The date in the user's short date format; empty for a day count that is no
// date (a transmitter never calibrated may hold any bytes there). A fraction
// of a day is ignored.
QString calibrationDateText(double dayCount);

}  // namespace kaldra
