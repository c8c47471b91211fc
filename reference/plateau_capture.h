#pragma once
// A calibration point taken from a plateau: the mean and spread of the
// reference's dew point and the transmitter's capacitance over the
// stability window, and the watcher that tells when the chamber has reached
// a plateau not yet taken.

#include <cstdint>
#include <optional>
#include <string>

#include "calibration/calibration_table.h"
#include "reference/stability.h"
#include "reference/trend_series.h"

namespace kaldra {

// The reference must have left the last plateau by more than this before a
// stable chamber counts as a new one.
inline constexpr double NEW_PLATEAU_DISTANCE_C = 1.0;

struct PlateauReading {
    std::int64_t fromUs = 0;
    std::int64_t toUs = 0;
    TrendStatistics dewPoint;     // degrees C
    TrendStatistics capacitance;  // pF
};

PlateauReading capturePlateau(const TrendSeries& reference, const TrendSeries& capacitance,
                              double windowMinutes, std::int64_t nowUs);

class PlateauWatcher {
public:
    // Every reading of the reference, so a departure between captures is seen.
    void observe(double dewPointC);
    // Stable, and either nothing was captured yet or the reference has been
    // more than NEW_PLATEAU_DISTANCE_C away from the last capture since.
    bool isNewPlateau(const StabilityState& state) const;
    void captured(double dewPointC);

    std::optional<double> lastCapture() const { return lastCaptureC_; }

private:
    std::optional<double> lastCaptureC_;
    bool leftLastCapture_ = false;
};

// The row's cells take the plateau's means, the dew point with two decimals
// (the reference resolves hundredths) and the capacitance, averaged from
// whole picofarads, with one; the row keeps the spread of both.
void putPlateau(CalibrationTable& table, int row, const PlateauReading& plateau);

// A number with a fixed count of decimals and the given separator, never
// "-0.00".
std::string fixedDecimalText(double value, int decimals, char decimalSeparator = '.');

}  // namespace kaldra
