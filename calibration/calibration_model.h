#pragma once
// The calibration model: the piecewise quadratic curve, dew point over
// capacitance in nF, that the transmitter evaluates. Each segment joins two
// neighbouring table points; its coefficients blend the parabolas through
// the point triples around it.
//
// The arithmetic is fixed to the bit: every step is evaluated in long double
// and stored as a double before the next step uses it, and the image holds
// floats. A transmitter's read-back is compared byte for byte with the image.

#include <string>
#include <vector>

#include "calibration/calibration_table.h"
#include "transmitter/calibration_image.h"

namespace kaldra {

struct CalibrationPoint {
    double capacitance;  // nF
    double dewPoint;     // degrees C
};

// A model needs this many table points: every segment blends parabolas
// through point triples.
inline constexpr int MIN_MODEL_POINTS = 3;

// dew point = a * x^2 + b * x + c, x in nF
struct Quadratic {
    double a;
    double b;
    double c;
};

// The parabola through three points. Throws FloatingPointError when two of
// the capacitances are equal or a coefficient overflows a double.
Quadratic quadraticThrough(const CalibrationPoint& p0, const CalibrationPoint& p1,
                           const CalibrationPoint& p2);

// A segment's coefficients from the parabola of the triple that starts one
// point earlier (weight 0.2) and that of the triple starting at the segment's
// own lower point (weight 0.8).
Quadratic blend(const Quadratic& earlierTriple, const Quadratic& ownTriple);

// One Quadratic per segment, points.size() - 1 of them; needs 3 points or more.
std::vector<Quadratic> segmentCoefficients(const std::vector<CalibrationPoint>& points);

// Builds the image from the complete rows of the table from row 1 on: the
// device image before a write, or the simulation image for the graph; the
// caller passes the one to build. sensorIdText is the Sensor ID field; its
// first six characters go into the image, sensor ID bytes 6 to 11 keep what
// the image held. False, with the image untouched, for fewer than 3 complete
// rows. Throws NumberConversionError or FloatingPointError, again with the
// image untouched.
bool buildCalibrationModel(const CalibrationTable& table, const std::string& sensorIdText,
                           CalibrationImage& image);

// True when a model built on `image` with sensorIdText leaves the image's
// sensor ID bytes as they are.
bool keepsSensorId(const CalibrationImage& image, const std::string& sensorIdText);

}  // namespace kaldra
