/*
 * Pins the conversions between table text and numbers in both directions. Parsing takes the
 * decimal separator as an argument, must not depend on the C locale, and reports a refusal with an
 * exception that carries the text. The three formatters differ in their rounding and layout, so
 * each has its own table of cases, many of them exact halves or values next to a limit where the
 * form changes.
 */
#include "calibration/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "calibration/errors.h"

namespace kaldra {
namespace {

struct ParseCase {
    const char* text;
    char separator;
    long double value;
};

TEST(ParseNumber, AcceptsTheNumberForms) {
    const ParseCase cases[] = {
        {"12.5", '.', 12.5L},     {" -3.25 ", '.', -3.25L}, {"+4", '.', 4.0L},
        {"1E3", '.', 1000.0L},    {"1e-2", '.', 0.01L},     {"2.5e+1", '.', 25.0L},
        {".5", '.', 0.5L},        {"5.", '.', 5.0L},        {"12,5", ',', 12.5L},
        {"-1,5E2", ',', -150.0L}, {"007", '.', 7.0L},       {"0.1", '.', 0.1L},
        {"1e400", '.', 1e400L},   // beyond a double, well inside long double
        {"1e-99999", '.', 0.0L},  // below the smallest long double: zero
    };
    // The comparison is exact and in long double: a parser that went through double would miss
    // 0.1L and could not hold 1e400.
    for (const ParseCase& c : cases) EXPECT_EQ(parseNumber(c.text, c.separator), c.value) << c.text;
}

// Puts a C locale in force for the scope, when the system has it.
class CLocale {
public:
    // Called with a null name, setlocale only reports the current locale. The result is copied
    // into a string because a later setlocale call may overwrite the buffer it points to.
    explicit CLocale(const char* name) : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
        // A failed setlocale returns null and changes nothing, so the destructor can restore the
        // earlier locale in either case.
        available_ = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~CLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    bool available() const { return available_; }

private:
    std::string previous_;
    bool available_ = false;
};

// The table's separator says what the decimal point is, whatever C locale
// the program runs in.
TEST(ParseNumber, IgnoresTheDecimalPointOfTheCLocale) {
#ifdef _WIN32
    const CLocale german("German_Germany.1252");
#else
    const CLocale german("de_DE.UTF-8");
#endif
    if (!german.available()) GTEST_SKIP() << "the system has no German locale";
    // In a German locale strtold stops at the point in "0.1" and yields 0, so this fails if
    // parsing relies on the locale's decimal point.
    EXPECT_EQ(parseNumber("0.1", '.'), 0.1L);
    EXPECT_EQ(parseNumber("2,5e-1", ','), 0.25L);
}

TEST(ParseNumber, RefusesAnythingElseNamingTheText) {
    // Some of these are forms strtold would take, such as "0x10", "inf" and "nan". Spaces around a
    // number are allowed, but a tab or an inner space is not. "1e5000" is refused because it
    // overflows an x87 long double, whereas an underflow is accepted as zero.
    const std::pair<const char*, char> cases[] = {
        {"", '.'},    {"   ", '.'}, {"ERROR", '.'},  {"1.2.3", '.'}, {"12.5", ','},
        {"1,5", '.'}, {"1e", '.'},  {"1e+", '.'},    {"--1", '.'},   {"+-1", '.'},
        {"1 2", '.'}, {".", '.'},   {"e5", '.'},     {"0x10", '.'},  {"inf", '.'},
        {"nan", '.'}, {"1\t", '.'}, {"1e5000", '.'}, {"- 1", '.'},   {"1.5 e3", '.'},
    };
    for (const auto& [text, separator] : cases) {
        try {
            parseNumber(text, separator);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const NumberConversionError& error) {
            // The error must carry the text exactly as passed in, outer spaces included.
            EXPECT_EQ(error.text(), text);
            EXPECT_EQ(std::string(error.what()),
                      "'" + std::string(text) + "' is not a valid floating point value");
        }
    }
}

struct FloatTextCase {
    float value;
    const char* text;
};

TEST(CapacitanceTextFromImage, IsPicofaradsRoundedHalfToEven) {
    // The image holds nF, so each value is multiplied by 1000 before it is rounded. -0.0001
    // becomes -0.1 pF and prints as "0" without a sign.
    const FloatTextCase cases[] = {
        {12.0625f, "12062"},  // 12062.5 exactly: to even
        {12.1875f, "12188"},  // 12187.5 exactly: to even
        {12.345f, "12345"},   // the float lies just above 12.345
        {-12.0625f, "-12062"},
        {-0.0001f, "0"},
        {0.0f, "0"},
        {25.79f, "25790"},
        {1e20f, "100000002004087734272000"},  // beyond any 64-bit integer
        {std::numeric_limits<float>::quiet_NaN(), "NAN"},
        {-std::numeric_limits<float>::infinity(), "-INF"},
    };
    for (const FloatTextCase& c : cases)
        EXPECT_EQ(capacitanceTextFromImage(c.value), c.text) << c.value;
}

struct DewPointCase {
    long double value;
    char separator;
    const char* text;
};

TEST(DewPointText, HasOneDecimalAndAtMostFourDigitsHalvesAwayFromZero) {
    // The value is cut to four significant digits and then shown with one decimal: 12345.6 becomes
    // 12350 and prints as "12350.0". Below 1000 the single decimal is the tighter limit, so 12.25
    // gives "12.3". A result that rounds to zero loses its minus sign.
    const DewPointCase cases[] = {
        {-60.04L, '.', "-60.0"},
        {12.25L, '.', "12.3"},
        {-12.25L, '.', "-12.3"},
        {1234.56L, '.', "1235.0"},
        {0.0L, '.', "0.0"},
        {-0.0L, '.', "0.0"},
        {-0.04L, '.', "0.0"},
        {-0.25L, '.', "-0.3"},
        {0.96L, '.', "1.0"},
        {1.234L, '.', "1.2"},
        // The double nearest 0.35 lies below it; a multiply-and-round gives 0.4.
        {static_cast<long double>(0.35), '.', "0.3"},
        {999.95L, '.', "1000.0"},
        {9999.5L, '.', "10000.0"},
        {12345.6L, '.', "12350.0"},
        {-60.04L, ',', "-60,0"},
        {std::numeric_limits<long double>::infinity(), '.', "INF"},
    };
    for (const DewPointCase& c : cases)
        EXPECT_EQ(dewPointText(c.value, c.separator), c.text) << static_cast<double>(c.value);
}

struct ExtrapolatedCase {
    float value;
    char separator;
    const char* text;
};

TEST(ExtrapolatedCapacitanceText, IsWholeOrExponentFormHalvesAwayFromZero) {
    // Whether the exponent form is used is decided after rounding to six digits, not from the raw
    // value. Trailing zeros of the mantissa are dropped, so 2000000 prints as "2E6". Halves go
    // away from zero here, unlike in capacitanceTextFromImage: 2.5 gives "3".
    const ExtrapolatedCase cases[] = {
        {2518.5f, '.', "2519"},
        {2518.4f, '.', "2518"},
        {0.5f, '.', "1"},
        {2.5f, '.', "3"},
        {-0.4f, '.', "0"},
        {-0.5f, '.', "-1"},
        {0.0f, '.', "0"},
        {-0.0f, '.', "0"},
        {999999.4375f, '.', "999999"},
        {999999.6875f, '.', "1E6"},  // six digits round it up to seven
        {1234567.0f, '.', "1.23457E6"},
        {-1234567.0f, '.', "-1.23457E6"},
        {1234567.0f, ',', "1,23457E6"},
        {2000000.0f, '.', "2E6"},
        {12345678.0f, '.', "1.23457E7"},
        {1e10f, '.', "1E10"},
    };
    for (const ExtrapolatedCase& c : cases)
        EXPECT_EQ(extrapolatedCapacitanceText(c.value, c.separator), c.text) << c.value;
}

}  // namespace
}  // namespace kaldra
