/*
 * Converts between dates and day counts relative to DAY_ZERO. Both text functions go through
 * dateOfDayCount, which alone decides whether a count is a date.
 */
#include "platform/calibration_date.h"

#include <QLocale>
#include <cmath>

namespace kaldra {

namespace {
const QDate DAY_ZERO(1899, 12, 30);
// 1 January of the year 1 and 31 December 9999.
constexpr double FIRST_VALID_DAY = -693593.0;
constexpr double LAST_VALID_DAY = 2958465.0;
}  // namespace

double dayCountOf(const QDate& date) {
    return static_cast<double>(DAY_ZERO.daysTo(date));
}

std::optional<QDate> dateOfDayCount(double dayCount) {
    // Tested before the cast below, because converting NaN or a far too large double to an integer
    // is undefined.
    if (!std::isfinite(dayCount) || dayCount < FIRST_VALID_DAY || dayCount > LAST_VALID_DAY)
        return std::nullopt;
    // Truncation goes towards zero: 2.75 gives 1 January 1900, and -1.5 gives 29 December 1899.
    return DAY_ZERO.addDays(static_cast<qint64>(std::trunc(dayCount)));
}

QString calibrationDateText(double dayCount) {
    const auto date = dateOfDayCount(dayCount);
    return date ? QLocale::system().toString(*date, QLocale::ShortFormat) : QString();
}

std::optional<std::string> isoDateOfDayCount(double dayCount) {
    const auto date = dateOfDayCount(dayCount);
    if (!date) return std::nullopt;
    return date->toString(Qt::ISODate).toStdString();
}

}  // namespace kaldra
