#include "reference/plateau_capture.h"

#include <charconv>
#include <cmath>

namespace kaldra {

PlateauReading capturePlateau(const TrendSeries& reference, const TrendSeries& capacitance,
                              double windowMinutes, std::int64_t nowUs) {
    PlateauReading reading;
    reading.toUs = nowUs;
    reading.fromUs = nowUs - windowUs(StabilitySettings{windowMinutes, 0, 0});
    reading.dewPoint = reference.statistics(reading.fromUs, reading.toUs);
    reading.capacitance = capacitance.statistics(reading.fromUs, reading.toUs);
    return reading;
}

void PlateauWatcher::observe(double dewPointC) {
    if (lastCaptureC_ && std::fabs(dewPointC - *lastCaptureC_) > NEW_PLATEAU_DISTANCE_C)
        leftLastCapture_ = true;
}

bool PlateauWatcher::isNewPlateau(const StabilityState& state) const {
    return state.stable && (!lastCaptureC_ || leftLastCapture_);
}

void PlateauWatcher::captured(double dewPointC) {
    lastCaptureC_ = dewPointC;
    leftLastCapture_ = false;
}

void putPlateau(CalibrationTable& table, int row, const PlateauReading& plateau) {
    const char separator = table.decimalSeparator();
    table.setCellText(CalibrationTable::DEW_POINT_COLUMN, row,
                      fixedDecimalText(plateau.dewPoint.mean, 2, separator));
    table.setCellText(CalibrationTable::CAPACITANCE_COLUMN, row,
                      fixedDecimalText(plateau.capacitance.mean, 1, separator));
    table.setCapturedSpread(row, CapturedSpread{plateau.dewPoint.standardDeviation,
                                                plateau.capacitance.standardDeviation,
                                                static_cast<int>(plateau.dewPoint.count)});
}

std::string fixedDecimalText(double value, int decimals, char decimalSeparator) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    std::string fixed(text, result.ptr);
    if (fixed.starts_with("-") && fixed.find_first_not_of("-0.") == std::string::npos)
        fixed.erase(0, 1);
    for (char& c : fixed)
        if (c == '.') c = decimalSeparator;
    return fixed;
}

}  // namespace kaldra
