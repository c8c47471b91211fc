#pragma once
// A calibration point taken from a plateau: the mean and spread of the
// reference's dew point and the transmitter's capacitance over the
// stability window, and the watcher that tells when the chamber has reached
// a plateau not yet taken.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The trends of the reference and of each transmitter's capacitance (one in
// the window and kaldra-cli, one a place at the station), the stability rule
// over the reference and each transmitter, and the one rule by which a
// plateau is taken, everywhere alike: a new stable plateau (see
// PlateauWatcher) of the reference and every transmitter and, when a target
// point is stated, one at that point.
class PlateauCapture {
public:
    explicit PlateauCapture(const StabilitySettings& settings, int transmitters = 1);

    void addDewPoint(std::int64_t atUs, double dewPointC);
    void addCapacitance(std::int64_t atUs, double picofarads, int transmitter = 0);
    // The transmitters are no longer measured: their series start afresh,
    // so an old stretch never counts towards stability.
    void clearCapacitances();
    // Judges the series at `nowUs`; after each new sample.
    void reassess(std::int64_t nowUs);

    // Whether the plateau under way is to be taken (as of the last reassess).
    bool plateauReached(std::optional<double> targetC = std::nullopt) const;
    // The plateau of one transmitter over the stability window, ending at `nowUs`.
    PlateauReading plateau(std::int64_t nowUs, int transmitter = 0) const;
    // A plateau was taken (by hand or by the rule) at this dew point.
    void captured(double dewPointC) { watcher_.captured(dewPointC); }

    int transmitters() const { return static_cast<int>(capacitances_.size()); }
    const TrendSeries& dewPoints() const { return dewPoints_; }
    const TrendSeries& capacitances(int transmitter = 0) const {
        return capacitances_[static_cast<std::size_t>(transmitter)];
    }
    // The reference and one transmitter.
    const StabilityState& stability(int transmitter) const {
        return trackers_[static_cast<std::size_t>(transmitter)].state();
    }
    // The reference and all transmitters: the state of the first one not
    // stable, or, when all are, of the one stable for the shortest time.
    const StabilityState& stability() const { return stability(leastSettled_); }
    const StabilitySettings& settings() const { return trackers_.front().settings(); }

private:
    TrendSeries dewPoints_;
    std::vector<TrendSeries> capacitances_;
    std::vector<StabilityTracker> trackers_;
    int leastSettled_ = 0;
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
