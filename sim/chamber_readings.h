#pragma once
// What the instruments in the chamber show at a moment of the simulator's
// clock (microseconds since it started): the chamber runs on simulated
// minutes, time-scale times faster than real ones. The transmitter's sensor
// sees the chamber's dew point shifted by its bias, so its stored
// calibration reads off and a re-calibration has something to correct; the
// reference instrument sees the chamber as it is. Both read with a little
// noise. Everything here is a pure function of the moment.

#include <cstdint>

#include "sim/chamber.h"
#include "sim/seeded_noise.h"

namespace kaldra::sim {

inline constexpr double DEFAULT_TRANSMITTER_BIAS_C = 0.8;
inline constexpr std::uint64_t DEFAULT_NOISE_SEED = 2104711;
// The transmitter's noise as the dew point it amounts to; the reference
// instrument's standard deviation.
inline constexpr double TRANSMITTER_NOISE_C = 0.01;
inline constexpr double REFERENCE_NOISE_C = 0.02;
// Where the chamber stands when no schedule is given.
inline constexpr double IDLE_CHAMBER_DEW_POINT_C = 10.0;

struct ChamberReadingSettings {
    // Simulated minutes per real minute.
    double timeScale = 1.0;
    // What the transmitter's stored calibration reads above the chamber.
    double transmitterBiasC = DEFAULT_TRANSMITTER_BIAS_C;
    std::uint64_t seed = DEFAULT_NOISE_SEED;
};

// A chamber that holds one dew point for ever.
Chamber heldChamber(double dewPointC);

class ChamberReadings {
public:
    explicit ChamberReadings(Chamber chamber, ChamberReadingSettings settings = {});

    double simulatedMinutes(std::int64_t nowUs) const;
    // The chamber's own dew point, without noise.
    double dewPointC(std::int64_t nowUs) const;
    // The capacitance the transmitter's sensor shows, in whole pF as it
    // reports it.
    std::int32_t transmitterCapacitancePf(std::int64_t nowUs) const;
    // The dew point the reference instrument measures.
    double referenceDewPointC(std::int64_t nowUs) const;

    const Chamber& chamber() const { return chamber_; }

private:
    Chamber chamber_;
    ChamberReadingSettings settings_;
    SeededNoise transmitterNoise_;
    SeededNoise referenceNoise_;
};

}  // namespace kaldra::sim
