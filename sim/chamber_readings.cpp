#include "sim/chamber_readings.h"

#include <cmath>

#include "sim/plausible_transmitter.h"

namespace kaldra::sim {

namespace {

constexpr double US_PER_MINUTE = 60e6;
// Keeps the reference instrument's noise apart from the transmitter's
// under one seed.
constexpr std::uint64_t REFERENCE_NOISE_STREAM = 0x5245464552454E43u;

}  // namespace

Chamber heldChamber(double dewPointC) {
    return Chamber(ChamberSchedule{{{dewPointC, 1.0}}});
}

ChamberReadings::ChamberReadings(Chamber chamber, ChamberReadingSettings settings)
    : chamber_(std::move(chamber)),
      settings_(settings),
      transmitterNoise_(settings.seed, TRANSMITTER_NOISE_C),
      referenceNoise_(settings.seed ^ REFERENCE_NOISE_STREAM, REFERENCE_NOISE_C) {}

double ChamberReadings::simulatedMinutes(std::int64_t nowUs) const {
    return static_cast<double>(nowUs) / US_PER_MINUTE * settings_.timeScale;
}

double ChamberReadings::dewPointC(std::int64_t nowUs) const {
    return chamber_.dewPointAt(simulatedMinutes(nowUs));
}

// The sensor answers to the chamber's dew point plus the bias: the stored
// calibration, made when the sensor was new, turns that capacitance into a
// dew point the bias above the chamber's.
std::int32_t ChamberReadings::transmitterCapacitancePf(std::int64_t nowUs) const {
    const double seenC =
        dewPointC(nowUs) + settings_.transmitterBiasC + transmitterNoise_.at(nowUs);
    return static_cast<std::int32_t>(std::lround(sensorCapacitancePf(seenC)));
}

double ChamberReadings::referenceDewPointC(std::int64_t nowUs) const {
    return dewPointC(nowUs) + referenceNoise_.at(nowUs);
}

}  // namespace kaldra::sim
