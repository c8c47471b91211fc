#pragma once
// A freshly made simulated transmitter: a real-looking identity and a
// factory calibration of ten points from -60 to +20 degC, modelled the way
// the transmitter's firmware expects (quadratics through neighbouring point
// triples, blended into one segment per pair of points).

#include <cstdint>
#include <vector>

#include "sim/simulator_state.h"

namespace kaldra::sim {

inline constexpr std::uint16_t DEFAULT_DEVICE_TYPE = 13021;
inline constexpr std::int32_t DEFAULT_SERIAL_NUMBER = 2104711;

struct CalibrationPoint {
    double dewPointC;
    double capacitancePf;
};

// Capacitance of the simulated sensor at a dew point: a polymer sensor whose
// capacitance grows with moisture, about 12 nF at -60 degC and 34 nF at +20 degC.
// No two sensors are alike: one with a spread of 2 percent shows 2 percent
// more than the nominal sensor at every dew point.
double sensorCapacitancePf(double dewPointC, double spreadPercent = 0.0);

// The factory calibration points of a sensor with that spread, capacitance
// rising with the dew point.
std::vector<CalibrationPoint> factoryCalibrationPoints(double spreadPercent = 0.0);

// The image for the points (at least 3, at most 21), with the sensor ID text
// (first 6 characters used).
CalibrationImage modelImage(const std::vector<CalibrationPoint>& points,
                            const std::string& sensorId);

// The factory calibrated its own sensor, spread and all.
SimulatorState makePlausibleTransmitter(std::uint16_t deviceType, std::int32_t serialNumber,
                                        double spreadPercent = 0.0);

}  // namespace kaldra::sim
