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

// When a target point is stated, the reference's mean over the window must
// lie this close to it for the plateau to be that point's.
inline constexpr double TARGET_TOLERANCE_C = 1.0;

// The trends of the reference and of one transmitter's capacitance, the
// stability rule over both, and the one rule by which a plateau is taken,
// in the window, the station and kaldra-cli alike: a new stable plateau
// (see PlateauWatcher) and, when a target point is stated, one at that
// point.
class PlateauCapture {
public:
    explicit PlateauCapture(const StabilitySettings& settings) : tracker_(settings) {}

    void addDewPoint(std::int64_t atUs, double dewPointC);
    void addCapacitance(std::int64_t atUs, double picofarads);
    // The transmitter is no longer measured: its series starts afresh, so
    // an old stretch never counts towards stability.
    void clearCapacitance() { capacitances_.clear(); }
    // Judges both series at `nowUs`; after each new sample.
    const StabilityState& reassess(std::int64_t nowUs);

    // Whether the plateau under way is to be taken (as of the last reassess).
    bool plateauReached(std::optional<double> targetC = std::nullopt) const;
    // The plateau over the stability window, ending at `nowUs`.
    PlateauReading plateau(std::int64_t nowUs) const;
    // A plateau was taken (by hand or by the rule) at this dew point.
    void captured(double dewPointC) { watcher_.captured(dewPointC); }

    const TrendSeries& dewPoints() const { return dewPoints_; }
    const TrendSeries& capacitances() const { return capacitances_; }
    const StabilityState& stability() const { return tracker_.state(); }
    const StabilitySettings& settings() const { return tracker_.settings(); }

private:
    TrendSeries dewPoints_;
    TrendSeries capacitances_;
    StabilityTracker tracker_;
    PlateauWatcher watcher_;
};

// The row's cells take the plateau's means, the dew point with two decimals
// (the reference resolves hundredths) and the capacitance, averaged from
// whole picofarads, with one; the row keeps the spread of both.
void putPlateau(CalibrationTable& table, int row, const PlateauReading& plateau);

// A number with a fixed count of decimals and the given separator, never
// "-0.00".
std::string fixedDecimalText(double value, int decimals, char decimalSeparator = '.');

}  // namespace kaldra
