#pragma once
// Numbers as the operator reads and types them: parsing cell and edit texts,
// and the text forms the program writes into the table. The decimal
// separator is the user's regional one, passed in by the caller.
//
// Every rounding below is decided on the exact decimal expansion of the
// binary value, so a value such as 0.35 (stored a little below 0.35) rounds
// down, as it must.

#include <string>

namespace kaldra {

// Optional spaces, optional sign, digits with at most one decimal separator,
// optional exponent (E or e, optional sign, digits), optional spaces.
// Anything else, the empty text included, throws NumberConversionError; so
// does a value beyond the range of long double. A value too small for long
// double reads as zero.
long double parseNumber(const std::string& text, char decimalSeparator);

// Capacitance cell from an image field in nF: the value in pF (exactly
// nanofarads x 1000), rounded to the nearest integer with halves to even,
// as a plain integer ("12062", "-5", "0"). A field that is no number gives
// "NAN", "INF" or "-INF", which no later reading accepts as a number.
std::string capacitanceTextFromImage(float nanofarads);

// Dew-point cell from a value in degrees C: rounded, halves away from zero,
// to at most one decimal and at most four significant digits, written with
// exactly one decimal ("-60.0", "12.3", "1235.0", "0.0"). Values of 10000
// and more keep the same rules, so 12345.6 gives "12350.0": dew points that
// large only come from a damaged image, and the fixed form still reads back
// as a number. Not a number: "NAN", "INF" or "-INF".
std::string dewPointText(long double value, char decimalSeparator);

// Capacitance cell written by extrapolation: the nearest whole number,
// halves away from zero, with no "-0" ("2519", "0", "-1"). When the value
// rounded to six significant digits has more than six whole digits, the
// exponent form of that rounded value instead: "1.23457E6", "2E6".
std::string extrapolatedCapacitanceText(float value, char decimalSeparator);

}  // namespace kaldra
