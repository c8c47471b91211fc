/*
 * Checks the conversion between day counts and calendar dates, where day 0 is 1899-12-30, and the
 * text shown for a date.
 */
#include "platform/calibration_date.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <limits>

namespace kaldra {
namespace {

struct DateCase {
    double dayCount;
    const char* iso;  // empty: no date
};

TEST(CalibrationDate, ADayCountIsADateOrNothing) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // A fraction is the time of day and is dropped. The dates run from year 1 to year 9999; one
    // day beyond either end gives no date, as do NaN and infinity.
    const DateCase cases[] = {
        {36526.0, "2000-01-01"},
        {36526.99, "2000-01-01"},
        {0.0, "1899-12-30"},
        {44270.0, "2021-03-15"},
        {-693593.0, "0001-01-01"},
        {2958465.0, "9999-12-31"},
        {2958466.0, ""},
        {-693594.0, ""},
        {1e300, ""},
        {nan, ""},
        {infinity, ""},
    };
    for (const DateCase& c : cases) {
        EXPECT_EQ(isoDateOfDayCount(c.dayCount).value_or(""), c.iso) << c.dayCount;
        // The expected text is built with the same system locale, so the test holds whatever the
        // machine's settings.
        const QString shown = calibrationDateText(c.dayCount);
        if (*c.iso == '\0')
            EXPECT_TRUE(shown.isEmpty()) << c.dayCount;
        else
            EXPECT_EQ(shown, QLocale::system().toString(QDate::fromString(c.iso, Qt::ISODate),
                                                        QLocale::ShortFormat));
    }
}

TEST(CalibrationDate, TodayIsAWholeDayCount) {
    EXPECT_EQ(dayCountOf(QDate(2000, 1, 1)), 36526.0);
    EXPECT_EQ(dayCountOf(QDate(1899, 12, 30)), 0.0);
}

}  // namespace
}  // namespace kaldra
