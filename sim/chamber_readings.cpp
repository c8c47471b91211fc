#include "sim/chamber_readings.h"

#include <cmath>

#include "sim/plausible_transmitter.h"

namespace kaldra::sim {

namespace {

constexpr double US_PER_MINUTE = 60e6;
// Keep the reference instrument's noise and each transmitter's apart
// under one seed.
constexpr std::uint64_t REFERENCE_NOISE_STREAM = 0x5245464552454E43u;
constexpr std::uint64_t TRANSMITTER_NOISE_STREAM = 0x9E3779B97F4A7C15u;

SeededNoise transmitterNoise(std::uint64_t seed, std::size_t position) {
    return SeededNoise(seed ^ (TRANSMITTER_NOISE_STREAM * position), TRANSMITTER_NOISE_C);
}

}  // namespace

Chamber heldChamber(double dewPointC, double lagMinutes) {
    return Chamber(ChamberSchedule{{{dewPointC, 1.0}}}, lagMinutes);
}

ChamberReadings::ChamberReadings(Chamber chamber, ChamberReadingSettings settings)
    : chamber_(std::move(chamber)),
      settings_(settings),
      referenceNoise_(settings.seed ^ REFERENCE_NOISE_STREAM, REFERENCE_NOISE_C) {}

double ChamberReadings::simulatedMinutes(std::int64_t nowUs) const {
    return static_cast<double>(nowUs) / US_PER_MINUTE * settings_.timeScale;
}

double ChamberReadings::dewPointC(std::int64_t nowUs) const {
    return chamber_.dewPointAt(simulatedMinutes(nowUs));
}

double ChamberReadings::setPointC(std::int64_t nowUs) const {
    return chamber_.setPointAt(simulatedMinutes(nowUs));
}

void ChamberReadings::changeSetPoint(std::int64_t nowUs, double dewPointC) {
    chamber_.changeSetPoint(simulatedMinutes(nowUs), dewPointC);
}

std::int32_t ChamberReadings::transmitterCapacitancePf(std::int64_t nowUs) const {
    return transmitterCapacitancePf({.biasC = settings_.transmitterBiasC}, nowUs);
}

// The sensor answers to the chamber's dew point plus the bias: the stored
// calibration, made for this very sensor when it was new (its spread
// included), turns that capacitance into a dew point the bias above the
// chamber's.
std::int32_t ChamberReadings::transmitterCapacitancePf(const TransmitterSensor& sensor,
                                                       std::int64_t nowUs) const {
    const double seenC = dewPointC(nowUs) + sensor.biasC +
                         transmitterNoise(settings_.seed, sensor.position).at(nowUs);
    return static_cast<std::int32_t>(std::lround(sensorCapacitancePf(seenC, sensor.spreadPercent)));
}

double ChamberReadings::referenceDewPointC(std::int64_t nowUs) const {
    return dewPointC(nowUs) + referenceNoise_.at(nowUs);
}

}  // namespace kaldra::sim
