/*
 * Turns the complete rows of a calibration table into the contents of a calibration image. Points
 * run through segmentCoefficients, which fits a parabola to each three neighbouring points and
 * blends the overlapping ones, and the results are collected in an ImageContent that fillImage
 * copies out. Reading, solving and narrowing all finish before the image is touched, so a bad cell
 * or an overflow leaves it as it was. Each step rounds at a fixed place, so regrouping the
 * arithmetic can change the resulting bytes.
 */
#include "calibration/calibration_model.h"

#include <algorithm>
#include <cmath>

#include "calibration/errors.h"
#include "calibration/extended_precision.h"

namespace kaldra {

namespace {

constexpr std::size_t SENSOR_ID_WRITTEN = 6;  // bytes 6 to 11 carry over from the last read
// The L suffix keeps both weights in extended precision; as plain double constants they would
// already be rounded and could change the last bits of a blend.
constexpr long double EARLIER_TRIPLE_WEIGHT = 0.2L;
constexpr long double OWN_TRIPLE_WEIGHT = 0.8L;

// Checked explicitly rather than through the floating-point environment,
// which the optimiser is free to reorder around.
long double divide(long double numerator, long double denominator) {
    // Zero over zero counts as an invalid operation, any other numerator over zero as a division
    // by zero.
    if (denominator == 0)
        throw FloatingPointError(numerator == 0 ? INVALID_OPERATION_TEXT : DIVISION_BY_ZERO_TEXT);
    return numerator / denominator;
}

// Rounds an extended result once to double. A value such as 1e400 fits long double but turns
// infinite in the cast, which is how overflow is detected.
double storedAsDouble(long double value) {
    if (std::isnan(value)) throw FloatingPointError(INVALID_OPERATION_TEXT);
    const double stored = static_cast<double>(value);
    if (std::isinf(stored)) throw FloatingPointError(OVERFLOW_TEXT);
    return stored;
}

// The limit is tighter here: 1e39 passes storedAsDouble but overflows a float.
float storedAsFloat(long double value) {
    if (std::isnan(value)) throw FloatingPointError(INVALID_OPERATION_TEXT);
    const float stored = static_cast<float>(value);
    if (std::isinf(stored)) throw FloatingPointError(OVERFLOW_TEXT);
    return stored;
}

// Row r lands in points[r - 1]. The division from pF to nF runs in long double before the single
// rounding, so a cell of 1500 becomes 1.5.
std::vector<CalibrationPoint> readPoints(const CalibrationTable& table, int count) {
    std::vector<CalibrationPoint> points;
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= count; ++row) {
        const double dewPoint =
            storedAsDouble(table.cellNumber(CalibrationTable::DEW_POINT_COLUMN, row));
        const double capacitance =
            storedAsDouble(table.cellNumber(CalibrationTable::CAPACITANCE_COLUMN, row) / 1000.0L);
        points.push_back({capacitance, dewPoint});
    }
    return points;
}

// Everything a build writes, in the image's own types, computed before the
// image is touched.
struct ImageContent {
    std::vector<SegmentRecord> segments;
    // Segment records carry only their upper ends, so the lower end of the first segment is kept
    // separately.
    float firstPointCapacitance = 0;
    float firstPointDewPoint = 0;
};

ImageContent imageContent(const CalibrationTable& table,
                          const std::vector<CalibrationPoint>& points) {
    // There is one segment fewer than points, which keeps points[s + 1] below in range.
    const std::vector<Quadratic> coefficients = segmentCoefficients(points);
    ImageContent content;
    for (std::size_t s = 0; s < coefficients.size(); ++s) {
        // A segment ends at its upper point.
        content.segments.push_back(
            {storedAsFloat(points[s + 1].capacitance), storedAsFloat(coefficients[s].a),
             storedAsFloat(coefficients[s].b), storedAsFloat(coefficients[s].c)});
    }
    // Row 1 again, straight from the cells to float without a stop at double.
    content.firstPointCapacitance = storedAsFloat(
        table.cellNumber(CalibrationTable::CAPACITANCE_COLUMN, CalibrationTable::FIRST_DATA_ROW) /
        1000.0L);
    content.firstPointDewPoint = storedAsFloat(
        table.cellNumber(CalibrationTable::DEW_POINT_COLUMN, CalibrationTable::FIRST_DATA_ROW));
    return content;
}

// Short texts are padded with spaces: "AB" gives A, B and four spaces. Writing and keepsSensorId
// share this rule, so they cannot disagree.
std::uint8_t sensorIdByteWritten(const std::string& text, std::size_t index) {
    return static_cast<std::uint8_t>(index < text.size() ? text[index] : ' ');
}

void writeSensorId(CalibrationImage& image, const std::string& text) {
    for (std::size_t i = 0; i < SENSOR_ID_WRITTEN; ++i)
        image.setSensorIdByte(i, sensorIdByteWritten(text, i));
}

void fillImage(CalibrationImage& image, const std::string& sensorIdText,
               const ImageContent& content) {
    writeSensorId(image, sensorIdText);
    // The fill below must precede the segment and first-point setters, or it would wipe what they
    // wrote.
    image.setSegmentCount(static_cast<std::uint16_t>(content.segments.size()));
    // Unused segments, both first-point fields and the reserved tail.
    std::fill(image.bytes().begin() + CalibrationImage::SEGMENTS, image.bytes().end(), 0);
    for (std::size_t s = 0; s < content.segments.size(); ++s)
        image.setSegment(static_cast<int>(s), content.segments[s]);
    image.setFirstPointCapacitance(content.firstPointCapacitance);
    image.setFirstPointDewPoint(content.firstPointDewPoint);
    image.setFixedSegmentCount(CalibrationImage::FIXED_SEGMENT_COUNT);
    for (int i = 0; i < CalibrationImage::FIXED_SEGMENT_COUNT; ++i)
        image.setFixedSegment(i, FIXED_SEGMENT_TABLE[i]);
}

}  // namespace

// Subtracting neighbouring equations removes c, and subtracting k times the second difference from
// the first removes b, leaving a. For (1,3), (2,7), (4,21): k = 0.5, a = (-4 + 7) / (-3 + 6) = 1,
// b = (-14 + 12) / -2 = 1, c = 3 - 1 - 1 = 1.
Quadratic quadraticThrough(const CalibrationPoint& p0, const CalibrationPoint& p1,
                           const CalibrationPoint& p2) {
    const long double x0 = p0.capacitance, x1 = p1.capacitance, x2 = p2.capacitance;
    const long double y0 = p0.dewPoint, y1 = p1.dewPoint, y2 = p2.dewPoint;
    const long double square0 = x0 * x0, square1 = x1 * x1, square2 = x2 * x2;

    // Equal x1 and x2 fail here. Equal x0 and x1 give k = 0, equal x0 and x2 give k = -1, and
    // either makes the denominator of a zero.
    const double k = storedAsDouble(divide(x0 - x1, x1 - x2));
    const double a = storedAsDouble(
        divide((y0 - y1) - k * (y1 - y2), (square0 - square1) - k * (square1 - square2)));
    const double b = storedAsDouble(divide((y1 - y2) - a * (square1 - square2), x1 - x2));
    const double c = storedAsDouble(y0 - a * square0 - b * x0);
    return {a, b, c};
}

Quadratic blend(const Quadratic& earlierTriple, const Quadratic& ownTriple) {
    const auto mix = [](double earlier, double own) {
        return storedAsDouble(EARLIER_TRIPLE_WEIGHT * earlier + OWN_TRIPLE_WEIGHT * own);
    };
    return {mix(earlierTriple.a, ownTriple.a), mix(earlierTriple.b, ownTriple.b),
            mix(earlierTriple.c, ownTriple.c)};
}

// Five points give triples T0 to T2 and four segments: T0, T0 with T1, T1 with T2, T2. Three
// points give T0 twice.
std::vector<Quadratic> segmentCoefficients(const std::vector<CalibrationPoint>& points) {
    std::vector<Quadratic> triples;
    // Written as t + 2 because size() - 2 would wrap around for fewer than two points.
    for (std::size_t t = 0; t + 2 < points.size(); ++t)
        triples.push_back(quadraticThrough(points[t], points[t + 1], points[t + 2]));

    if (triples.empty()) return {};
    // The first and the last segment lie in one triple only.
    std::vector<Quadratic> segments{triples.front()};
    for (std::size_t s = 1; s < triples.size(); ++s)
        segments.push_back(blend(triples[s - 1], triples[s]));
    segments.push_back(triples.back());
    return segments;
}

bool buildCalibrationModel(const CalibrationTable& table, const std::string& sensorIdText,
                           CalibrationImage& image) {
    const int count = table.completeRowCount();
    // Cells are converted before the count is checked, so a bad number in one or two complete rows
    // throws instead of returning false.
    const std::vector<CalibrationPoint> points = readPoints(table, count);
    if (count < MIN_MODEL_POINTS) return false;
    fillImage(image, sensorIdText, imageContent(table, points));
    return true;
}

bool keepsSensorId(const CalibrationImage& image, const std::string& sensorIdText) {
    for (std::size_t i = 0; i < SENSOR_ID_WRITTEN; ++i)
        if (image.sensorIdByte(i) != sensorIdByteWritten(sensorIdText, i)) return false;
    return true;
}

}  // namespace kaldra
