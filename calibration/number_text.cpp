#include "calibration/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#ifdef __MINGW32__
#include <cerrno>
#include <clocale>
#include <cstdlib>
#endif

#include "calibration/errors.h"
#include "calibration/extended_precision.h"

namespace kaldra {

namespace {

// More significant digits than any long double needs to be told apart from
// a decimal half at the rounding positions used here.
constexpr int EXACT_DIGITS = 64;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number d1.d2d3... x 10^exponent. No digits means zero; the digits
// carry no trailing zeros.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;

    bool isZero() const { return digits.empty(); }
};

void dropTrailingZeros(std::string& digits) {
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
}

// `value` must be finite.
Decimal decimalOf(long double value) {
    Decimal decimal;
    decimal.negative = std::signbit(value);
    if (value == 0) return decimal;
    char buffer[EXACT_DIGITS + 32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, EXACT_DIGITS);
    const std::string text(buffer, result.ptr);
    const std::size_t exponentMark = text.find('e');
    decimal.digits = text.substr(0, 1) + text.substr(2, exponentMark - 2);
    decimal.exponent = std::stoi(text.substr(exponentMark + 1));
    dropTrailingZeros(decimal.digits);
    return decimal;
}

// Keeps `significant` digits (zero or fewer: none at all), rounding half away
// from zero. Looking at the first dropped digit is enough: it is 5 or more
// exactly when the dropped part is at least a half.
Decimal roundAwayFromZero(Decimal decimal, int significant) {
    if (decimal.isZero() || significant >= static_cast<int>(decimal.digits.size())) return decimal;
    if (significant < 0) {
        decimal.digits.clear();
        return decimal;
    }
    const bool roundUp = decimal.digits[significant] >= '5';
    decimal.digits.resize(significant);
    if (roundUp) {
        int position = significant - 1;
        while (position >= 0 && decimal.digits[position] == '9') decimal.digits[position--] = '0';
        if (position >= 0) {
            ++decimal.digits[position];
        } else {
            decimal.digits.insert(decimal.digits.begin(), '1');
            ++decimal.exponent;
        }
    }
    dropTrailingZeros(decimal.digits);
    return decimal;
}

char digitAt(const Decimal& decimal, int power) {
    const int index = decimal.exponent - power;
    if (index < 0 || index >= static_cast<int>(decimal.digits.size())) return '0';
    return decimal.digits[index];
}

// Fixed notation with exactly `decimals` digits after the separator and no
// sign on zero.
std::string fixedText(const Decimal& decimal, int decimals, char separator) {
    std::string text;
    if (decimal.negative && !decimal.isZero()) text.push_back('-');
    const int highestPower = decimal.isZero() ? 0 : std::max(decimal.exponent, 0);
    for (int power = highestPower; power >= 0; --power) text.push_back(digitAt(decimal, power));
    if (decimals > 0) text.push_back(separator);
    for (int power = -1; power >= -decimals; --power) text.push_back(digitAt(decimal, power));
    return text;
}

// "1.23457E6": one digit, the further digits without trailing zeros, then
// the power of ten without plus sign or leading zeros.
std::string exponentText(const Decimal& decimal, char separator) {
    std::string text;
    if (decimal.negative) text.push_back('-');
    text.push_back(decimal.digits[0]);
    if (decimal.digits.size() > 1) {
        text.push_back(separator);
        text.append(decimal.digits, 1);
    }
    text += 'E' + std::to_string(decimal.exponent);
    return text;
}

std::string nonFiniteText(long double value) {
    if (std::isnan(value)) return "NAN";
    return value > 0 ? "INF" : "-INF";
}

// Scanning a number text into the plain form that std::from_chars reads,
// which is independent of the process's locale.
class NumberScanner {
public:
    NumberScanner(const std::string& text, char separator) : text_(text), separator_(separator) {}

    long double scan() {
        skipSpaces();
        const bool negative = scanSign();
        scanMantissa();
        scanExponent();
        skipSpaces();
        if (position_ != text_.size()) fail();
        const long double magnitude = convert();
        return negative ? -magnitude : magnitude;
    }

private:
    [[noreturn]] void fail() const { throw NumberConversionError(text_); }

    bool atEnd() const { return position_ >= text_.size(); }
    char current() const { return text_[position_]; }

    void skipSpaces() {
        while (!atEnd() && current() == ' ') ++position_;
    }

    bool scanSign() {
        if (atEnd() || (current() != '+' && current() != '-')) return false;
        return text_[position_++] == '-';
    }

    void scanMantissa() {
        bool separatorSeen = false;
        int digitCount = 0;
        for (; !atEnd(); ++position_) {
            if (isDigit(current())) {
                noteMantissaDigit(current(), separatorSeen);
                plain_.push_back(current());
                ++digitCount;
            } else if (current() == separator_ && !separatorSeen) {
                separatorSeen = true;
                plain_.push_back('.');
            } else {
                break;
            }
        }
        if (digitCount == 0) fail();
    }

    // Tracks the power of ten of the leading non-zero digit, which tells an
    // overflow from an underflow when the value is out of range.
    void noteMantissaDigit(char digit, bool afterSeparator) {
        if (afterSeparator) ++fractionDigits_;
        if (leadingPowerKnown_) {
            if (!afterSeparator) ++leadingPower_;
            return;
        }
        if (digit != '0') {
            leadingPowerKnown_ = true;
            leadingPower_ = afterSeparator ? -fractionDigits_ : 0;
        }
    }

    void scanExponent() {
        if (atEnd() || (current() != 'E' && current() != 'e')) return;
        ++position_;
        plain_.push_back('e');
        if (!atEnd() && (current() == '+' || current() == '-')) {
            exponentNegative_ = current() == '-';
            plain_.push_back(text_[position_++]);
        }
        int digitCount = 0;
        for (; !atEnd() && isDigit(current()); ++position_, ++digitCount) {
            plain_.push_back(current());
            exponent_ = std::min(exponent_ * 10 + (current() - '0'), EXPONENT_CEILING);
        }
        if (digitCount == 0) fail();
    }

    long double convert() const {
        long double value = 0;
        const std::errc error = readWholeText(plain_, value);
        if (error == std::errc::result_out_of_range) {
            const long long power = leadingPower_ + (exponentNegative_ ? -exponent_ : exponent_);
            if (power > 0) fail();
            return 0;  // too small for long double
        }
        if (error != std::errc()) fail();
        return value;
    }

    // The plain text (digits, '.', 'e') rounded once to long double; an
    // error also when the text is not read to its end.
    static std::errc readWholeText(const std::string& plain, long double& value) {
#ifdef __MINGW32__
        // libstdc++ for mingw-w64 reads a long double through a double: the
        // text is rounded twice, and refused beyond a double's range.
        // mingw-w64's strtold rounds it once, straight to the 80-bit format,
        // but reads the C locale's decimal point, which a program may change.
        std::string text = plain;
        std::replace(text.begin(), text.end(), '.', *std::localeconv()->decimal_point);
        char* end = nullptr;
        errno = 0;
        value = std::strtold(text.c_str(), &end);
        if (end != text.c_str() + text.size()) return std::errc::invalid_argument;
        return errno == ERANGE ? std::errc::result_out_of_range : std::errc();
#else
        const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
        if (result.ec == std::errc() && result.ptr != plain.data() + plain.size())
            return std::errc::invalid_argument;
        return result.ec;
#endif
    }

    static constexpr long long EXPONENT_CEILING = 1'000'000'000;

    const std::string& text_;
    const char separator_;
    std::size_t position_ = 0;
    std::string plain_;
    bool leadingPowerKnown_ = false;
    long long leadingPower_ = 0;
    int fractionDigits_ = 0;
    bool exponentNegative_ = false;
    long long exponent_ = 0;
};

}  // namespace

long double parseNumber(const std::string& text, char decimalSeparator) {
    return NumberScanner(text, decimalSeparator).scan();
}

std::string capacitanceTextFromImage(float nanofarads) {
    // A float times 1000 needs at most 34 significant bits: exact in long double.
    const long double picofarads = static_cast<long double>(nanofarads) * 1000.0L;
    if (!std::isfinite(picofarads)) return nonFiniteText(picofarads);
    // nearbyint rounds halves to even in the default rounding mode.
    const long double whole = std::nearbyint(picofarads);
    if (whole == 0) return "0";
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed, 0);
    return std::string(buffer, result.ptr);
}

std::string dewPointText(long double value, char decimalSeparator) {
    if (!std::isfinite(value)) return nonFiniteText(value);
    const Decimal decimal = decimalOf(value);
    // One decimal, unless the whole part already uses up the four digits.
    const int significant = std::min(4, decimal.exponent + 2);
    return fixedText(roundAwayFromZero(decimal, significant), 1, decimalSeparator);
}

std::string extrapolatedCapacitanceText(float value, char decimalSeparator) {
    if (!std::isfinite(value)) return nonFiniteText(value);
    const Decimal decimal = decimalOf(value);
    const Decimal sixDigits = roundAwayFromZero(decimal, 6);
    if (!sixDigits.isZero() && sixDigits.exponent >= 6)
        return exponentText(sixDigits, decimalSeparator);
    return fixedText(roundAwayFromZero(decimal, decimal.exponent + 1), 0, decimalSeparator);
}

}  // namespace kaldra
