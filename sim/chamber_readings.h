#pragma once
// What the instruments in the chamber show at a moment of the simulator's
// clock (microseconds since it started): the chamber runs on simulated
// minutes, time-scale times faster than real ones. Each transmitter's sensor
// sees the chamber's dew point shifted by its own bias, so its stored
// calibration reads off and a re-calibration has something to correct; the
// reference instrument sees the chamber as it is. All read with a little
// noise, each transmitter with noise of its own. Everything here is a pure
// function of the moment and of the set points the chamber was given.

#include <cstddef>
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

// One transmitter's sensor in the chamber.
struct TransmitterSensor {
    // What its stored (factory) calibration reads above the chamber.
    double biasC = DEFAULT_TRANSMITTER_BIAS_C;
    // How much larger its capacitance is than the nominal sensor's, in
    // percent (negative: smaller).
    double spreadPercent = 0.0;
    // Its place in the station, from 0: each place has noise of its own, and
    // place 0 the noise a single transmitter has always had.
    std::size_t position = 0;
};

// A chamber that holds one dew point until it is given another.
Chamber heldChamber(double dewPointC, double lagMinutes = DEFAULT_CHAMBER_LAG_MINUTES);

class ChamberReadings {
public:
    explicit ChamberReadings(Chamber chamber, ChamberReadingSettings settings = {});

    double simulatedMinutes(std::int64_t nowUs) const;
    // The chamber's own dew point, without noise.
    double dewPointC(std::int64_t nowUs) const;
    // The set point the chamber heads for.
    double setPointC(std::int64_t nowUs) const;
    // A new set point from this moment on (see Chamber::changeSetPoint);
    // safe while other threads read.
    void changeSetPoint(std::int64_t nowUs, double dewPointC);

    // The capacitance the transmitter's sensor shows, in whole pF as it
    // reports it: the single transmitter, with the settings' bias.
    std::int32_t transmitterCapacitancePf(std::int64_t nowUs) const;
    // The same for one transmitter of a station.
    std::int32_t transmitterCapacitancePf(const TransmitterSensor& sensor,
                                          std::int64_t nowUs) const;
    // The dew point the reference instrument measures.
    double referenceDewPointC(std::int64_t nowUs) const;

    const Chamber& chamber() const { return chamber_; }

private:
    Chamber chamber_;
    ChamberReadingSettings settings_;
    SeededNoise referenceNoise_;
};

}  // namespace kaldra::sim
