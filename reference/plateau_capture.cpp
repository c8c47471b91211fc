/*
 * Collects dew points and capacitances, decides when a stable stretch is a calibration point not
 * yet taken, and writes its means and spread into the table. Samples are added first, then
 * reassess() updates the stability states, and plateauReached() judges by those states alone.
 * captured() must follow each plateau taken; without it the same stable stretch would go on
 * counting as new.
 */
#include "reference/plateau_capture.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kaldra {

PlateauReading capturePlateau(const TrendSeries& reference, const TrendSeries& capacitance,
                              double windowMinutes, std::int64_t nowUs) {
    PlateauReading reading;
    reading.toUs = nowUs;
    reading.fromUs = nowUs - windowUs(StabilitySettings{windowMinutes, 0, 0});
    // Both series are averaged over the same stretch of time, so the two means describe the same
    // state of the chamber.
    reading.dewPoint = reference.statistics(reading.fromUs, reading.toUs);
    reading.capacitance = capacitance.statistics(reading.fromUs, reading.toUs);
    return reading;
}

// The departure is remembered, not recomputed. After a capture at -20, one reading of -21.5 sets
// the flag, and a later return to -20 still counts as a new plateau.
void PlateauWatcher::observe(double dewPointC) {
    if (lastCaptureC_ && std::fabs(dewPointC - *lastCaptureC_) > NEW_PLATEAU_DISTANCE_C)
        leftLastCapture_ = true;
}

bool PlateauWatcher::isNewPlateau(const StabilityState& state) const {
    return state.stable && (!lastCaptureC_ || leftLastCapture_);
}

void PlateauWatcher::captured(double dewPointC) {
    lastCaptureC_ = dewPointC;
    // The departure has to be seen afresh, measured from this new capture.
    leftLastCapture_ = false;
}

// At least one transmitter is kept even when fewer are asked for, so settings() and the initial
// leastSettled_ of 0 have an element to refer to. The trackers take their count from
// capacitances_, which is declared, and so initialized, before them.
PlateauCapture::PlateauCapture(const StabilitySettings& settings, int transmitters)
    : capacitances_(static_cast<std::size_t>(std::max(transmitters, 1))),
      trackers_(capacitances_.size(), StabilityTracker(settings)) {}

void PlateauCapture::addDewPoint(std::int64_t atUs, double dewPointC) {
    dewPoints_.add(atUs, dewPointC);
    watcher_.observe(dewPointC);
}

void PlateauCapture::addCapacitance(std::int64_t atUs, double picofarads, int transmitter) {
    // The index is not checked; it must lie between 0 and transmitters() - 1.
    capacitances_[static_cast<std::size_t>(transmitter)].add(atUs, picofarads);
}

void PlateauCapture::clearCapacitances() {
    for (TrendSeries& series : capacitances_) series.clear();
}

void PlateauCapture::reassess(std::int64_t nowUs) {
    // Tracker 0 is updated in the first pass before it is compared, so starting from it is sound.
    // All trackers are updated even after an unstable one is found.
    leastSettled_ = 0;
    for (int i = 0; i < transmitters(); ++i) {
        const StabilityState& state =
            trackers_[static_cast<std::size_t>(i)].update(dewPoints_, capacitances(i), nowUs);
        const StabilityState& least = stability(leastSettled_);
        // The first unstable transmitter is kept. If all are stable, since 10, 40 and 25 s, index
        // 1 wins, as it settled last.
        if (!least.stable) continue;
        if (!state.stable || state.stableSinceUs > least.stableSinceUs) leastSettled_ = i;
    }
}

// The window's mean, not the last reading, decides whether the chamber is at
// the target: one noisy reading must neither take nor miss a plateau.
bool PlateauCapture::plateauReached(std::optional<double> targetC) const {
    const StabilityState& state = stability();
    if (!watcher_.isNewPlateau(state)) return false;
    if (!targetC) return true;
    // The window ends at the last reassessment, so the mean covers the time the stable verdict was
    // made for. With a target of -20 a mean of -20.6 is accepted and one of -21.2 is not.
    const std::int64_t fromUs = state.nowUs - windowUs(settings());
    const double mean = dewPoints_.statistics(fromUs, state.nowUs).mean;
    return std::fabs(mean - *targetC) <= TARGET_TOLERANCE_C;
}

PlateauReading PlateauCapture::plateau(std::int64_t nowUs, int transmitter) const {
    return capturePlateau(dewPoints_, capacitances(transmitter), settings().minutes, nowUs);
}

void putPlateau(CalibrationTable& table, int row, const PlateauReading& plateau) {
    const char separator = table.decimalSeparator();
    table.setCellText(CalibrationTable::DEW_POINT_COLUMN, row,
                      fixedDecimalText(plateau.dewPoint.mean, 2, separator));
    table.setCellText(CalibrationTable::CAPACITANCE_COLUMN, row,
                      fixedDecimalText(plateau.capacitance.mean, 1, separator));
    // The count stored with the two deviations is that of the dew point samples, not of the
    // capacitances.
    table.setCapturedSpread(row, CapturedSpread{plateau.dewPoint.standardDeviation,
                                                plateau.capacitance.standardDeviation,
                                                static_cast<int>(plateau.dewPoint.count)});
}

// The minus of a rounded zero is removed while the text still has its point: with a comma, "-0,00"
// would no longer consist of the characters looked for and would keep its sign.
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
