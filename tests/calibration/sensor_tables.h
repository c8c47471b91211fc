#pragma once
// Calibration tables of plausible sensors, shared by the model tests and the
// program that prints what the calibration arithmetic makes of them.

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/calibration/table_rows.h"

namespace kaldra::testing {

// A plausible sensor: capacitance rising steeply with the dew point; whole
// numbers, every 5 degrees from -80.
inline Rows sensorRows(int count) {
    Rows rows;
    for (int i = 0; i < count; ++i) {
        const int dewPoint = -80 + 5 * i;
        const long capacitance = std::lround(12460 * std::pow(2.0, dewPoint / 14.0));
        rows.emplace_back(std::to_string(dewPoint) + ".0", std::to_string(capacitance));
    }
    return rows;
}

// The same kind of sensor as a chamber run captures it: dew points in
// hundredths and capacitances in tenths of a pF, neither of them a round
// binary fraction, written with the given decimal separator.
inline Rows capturedRows(int count, char decimalSeparator = '.') {
    Rows rows;
    for (int i = 0; i < count; ++i) {
        const double dewPoint = -75.31 + 4.87 * i;
        const double capacitance = 12460 * std::pow(2.0, dewPoint / 14.2);
        char dewPointText[32];
        char capacitanceText[32];
        std::snprintf(dewPointText, sizeof dewPointText, "%.2f", dewPoint);
        std::snprintf(capacitanceText, sizeof capacitanceText, "%.1f", capacitance);
        std::string row[2] = {dewPointText, capacitanceText};
        for (std::string& text : row)
            for (char& c : text)
                if (c == '.') c = decimalSeparator;
        rows.emplace_back(row[0], row[1]);
    }
    return rows;
}

}  // namespace kaldra::testing
