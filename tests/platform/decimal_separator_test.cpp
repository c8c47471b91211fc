/*
 * Checks that a locale's decimal separator is used when it fits in one char, and that '.' stands
 * in otherwise.
 */
#include "platform/decimal_separator.h"

#include <gtest/gtest.h>

namespace kaldra {
namespace {

TEST(DecimalSeparator, IsTheLocalesWhenItHasASingleByte) {
    struct Case {
        QLocale locale;
        char separator;
    };
    // The locales are named outright, so the machine's own settings do not matter.
    const Case cases[] = {
        {QLocale::c(), '.'},
        {QLocale(QLocale::German, QLocale::Germany), ','},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), '.'},
        // Arabic digits use U+066B, which has no single byte.
        {QLocale(QLocale::Arabic, QLocale::Egypt), '.'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decimalSeparatorOf(c.locale), c.separator) << c.locale.name().toStdString();
}

}  // namespace
}  // namespace kaldra
