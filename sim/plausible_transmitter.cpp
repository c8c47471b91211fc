/*
 * Builds the complete memory of a made-up transmitter, identity record and calibration image, from
 * a device type, a serial number and a sensor spread. A sensor law turns fixed dew points into
 * capacitances, and quadratics fitted through neighbouring points become the image's segments,
 * giving dew point as a function of capacitance. The result depends on the arguments alone, so the
 * same serial number and spread give the same memory again. The identity is filled with patterned
 * bytes first and the meaningful fields are set over them.
 */
#include "sim/plausible_transmitter.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kaldra::sim {

namespace {

// Dew point in degC as a*x*x + b*x + c, with x the capacitance in nF.
struct Quadratic {
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
};

struct Point {
    double x;  // nF
    double y;  // degC
};

// Sensor law: capacitance at -60 degC and how fast it grows with moisture.
constexpr double DRY_CAPACITANCE_PF = 9500.0;
// The moisture term at -60 degC, where the exponential is 1: the nominal capacitance there is 9500
// + 2500 = 12000 pF, and 9500 pF is the limit for ever drier gas.
constexpr double MOISTURE_CAPACITANCE_PF = 2500.0;
constexpr double DRY_DEW_POINT_C = -60.0;
constexpr double GROWTH_SPAN_C = 35.0;

// In rising order, since neighbours in this list become neighbouring points of the fit.
constexpr double FACTORY_DEW_POINTS_C[] = {-60, -50, -40, -30, -20, -10, -5, 0, 10, 20};

// The earlier triple's share when two neighbouring quadratics are blended.
constexpr long double EARLIER_TRIPLE_WEIGHT = 0.2L;
// The two shares add up to 1, which keeps a blend on the points both of its quadratics pass
// through.
constexpr long double OWN_TRIPLE_WEIGHT = 0.8L;

constexpr std::size_t SENSOR_ID_WRITTEN = 6;

// Factory data of the simulated unit.
constexpr std::uint16_t FACTORY_LABORATORY = 7;
constexpr auto FACTORY_CALIBRATION_DAY = std::chrono::year_month_day{
    std::chrono::year{2021}, std::chrono::month{3}, std::chrono::day{15}};
constexpr auto DAY_COUNT_EPOCH = std::chrono::year_month_day{
    std::chrono::year{1899}, std::chrono::month{12}, std::chrono::day{30}};
constexpr const char* FIRMWARE_TEXT = "ORVIX-7 FW 5.12";
constexpr std::size_t FIRMWARE_TEXT_OFFSET = 70;
constexpr std::size_t FRAMING_LOOKALIKE_OFFSET = 10;

// Each step in extended precision, each coefficient kept as a double.
Quadratic throughTriple(const Point& p0, const Point& p1, const Point& p2) {
    // The three capacitances must differ from one another, or a division below is by zero.
    const long double x0 = p0.x, x1 = p1.x, x2 = p2.x;
    const long double y0 = p0.y, y1 = p1.y, y2 = p2.y;
    Quadratic q;
    // Scales the second difference so that subtracting it cancels b, which leaves an equation in a
    // alone.
    const long double k = (x0 - x1) / (x1 - x2);
    q.a = static_cast<double>(((y0 - y1) - k * (y1 - y2)) /
                              ((x0 * x0 - x1 * x1) - k * (x1 * x1 - x2 * x2)));
    // Uses a as already rounded to double, so b and then c make up for that rounding.
    q.b = static_cast<double>(((y1 - y2) - q.a * (x1 * x1 - x2 * x2)) / (x1 - x2));
    q.c = static_cast<double>(y0 - q.a * x0 * x0 - q.b * x0);
    return q;
}

Quadratic blend(const Quadratic& earlier, const Quadratic& own) {
    auto mix = [](double e, double o) {
        return static_cast<double>(EARLIER_TRIPLE_WEIGHT * e + OWN_TRIPLE_WEIGHT * o);
    };
    return {mix(earlier.a, own.a), mix(earlier.b, own.b), mix(earlier.c, own.c)};
}

// Segment s runs from point s to point s + 1. An inner one mixes the two triples that contain both
// its ends, so neighbouring segments still meet at the points. Ten points give eight triples and
// nine segments; segment 4 blends triples 3 and 4. With three points, both segments use the single
// triple.
std::vector<Quadratic> segmentQuadratics(const std::vector<Point>& points) {
    std::vector<Quadratic> triples;
    for (std::size_t t = 0; t + 2 < points.size(); ++t)
        triples.push_back(throughTriple(points[t], points[t + 1], points[t + 2]));
    std::vector<Quadratic> segments;
    const std::size_t segmentCount = points.size() - 1;
    for (std::size_t s = 0; s < segmentCount; ++s) {
        if (s == 0)
            segments.push_back(triples.front());
        else if (s == segmentCount - 1)
            segments.push_back(triples.back());
        else
            segments.push_back(blend(triples[s - 1], triples[s]));
    }
    return segments;
}

// A longer id is cut to six characters, a shorter one padded with spaces.
void writeSensorId(CalibrationImage& image, const std::string& sensorId) {
    for (std::size_t i = 0; i < SENSOR_ID_WRITTEN; ++i)
        image.setSensorIdByte(i,
                              i < sensorId.size() ? static_cast<std::uint8_t>(sensorId[i]) : ' ');
}

// Whole days since the epoch above: 15 March 2021 gives 44270.
double dayCount(std::chrono::year_month_day day) {
    return static_cast<double>(
        (std::chrono::sys_days{day} - std::chrono::sys_days{DAY_COUNT_EPOCH}).count());
}

// Bytes the program never interprets still look like a real unit's memory,
// including the framing bytes 00 and 21, which a write must carry as data.
void fillUninterpreted(IdentityRecord& identity, std::int32_t serialNumber) {
    auto& bytes = identity.bytes();
    // Only the low byte is kept: with serial number 100, byte 6 is 174 + 100 = 274, stored as 18.
    for (std::size_t i = 0; i < IdentityRecord::LAST_CALIBRATION_LABORATORY; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 29 + serialNumber);
    bytes[FRAMING_LOOKALIKE_OFFSET] = 0x00;
    bytes[FRAMING_LOOKALIKE_OFFSET + 1] = 0x21;
    // Starts behind the eight bytes of the date, which its setter fills.
    for (std::size_t i = IdentityRecord::LAST_CALIBRATION_DATE + 8;
         i < IdentityRecord::WRITABLE_SIZE; ++i)
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    const std::string firmware = FIRMWARE_TEXT;
    for (std::size_t i = 0; i < firmware.size(); ++i)
        bytes[FIRMWARE_TEXT_OFFSET + i] = static_cast<std::uint8_t>(firmware[i]);
}

std::string sensorIdFor(std::int32_t serialNumber) {
    // Widened before taking the absolute value, because the lowest 32-bit number has no positive
    // counterpart in 32 bits.
    std::string digits = std::to_string(std::llabs(static_cast<long long>(serialNumber)));
    if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
    // K and the last five digits fill the six id characters exactly: 42 gives K00042 and 1234567
    // gives K34567. Serial numbers that agree in those digits share an id.
    return "K" + digits.substr(digits.size() - 5);
}

}  // namespace

double sensorCapacitancePf(double dewPointC, double spreadPercent) {
    const double nominalPf =
        DRY_CAPACITANCE_PF +
        MOISTURE_CAPACITANCE_PF * std::exp((dewPointC - DRY_DEW_POINT_C) / GROWTH_SPAN_C);
    // The spread scales the whole capacitance: 1 percent turns 12000 pF into 12120 pF.
    return nominalPf * (1.0 + spreadPercent / 100.0);
}

std::vector<CalibrationPoint> factoryCalibrationPoints(double spreadPercent) {
    std::vector<CalibrationPoint> points;
    // Rounded to whole picofarads, so the fitted points can lie up to half a picofarad off the
    // sensor law.
    for (double dewPoint : FACTORY_DEW_POINTS_C)
        points.push_back({dewPoint, std::round(sensorCapacitancePf(dewPoint, spreadPercent))});
    return points;
}

CalibrationImage modelImage(const std::vector<CalibrationPoint>& calibrationPoints,
                            const std::string& sensorId) {
    const std::size_t n = calibrationPoints.size();
    // One quadratic needs three points, and n points make n - 1 segments, which must fit the
    // image.
    if (n < 3 || n > static_cast<std::size_t>(CalibrationImage::MAX_SEGMENTS) + 1)
        throw std::invalid_argument("a calibration needs 3 to 21 points");
    std::vector<Point> points;
    for (const CalibrationPoint& p : calibrationPoints)
        points.push_back({static_cast<double>(static_cast<long double>(p.capacitancePf) / 1000.0L),
                          p.dewPointC});
    const std::vector<Quadratic> segments = segmentQuadratics(points);

    CalibrationImage image;
    writeSensorId(image, sensorId);
    image.setSegmentCount(static_cast<std::uint16_t>(n - 1));
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const Quadratic& q = segments[s];
        // Each segment stores its upper end; its lower end is the previous segment's. Values
        // narrow to float only here, after the fit.
        image.setSegment(static_cast<int>(s),
                         {static_cast<float>(points[s + 1].x), static_cast<float>(q.a),
                          static_cast<float>(q.b), static_cast<float>(q.c)});
    }
    // The lower end of segment 0, which no segment entry holds.
    image.setFirstPointCapacitance(static_cast<float>(points.front().x));
    image.setFirstPointDewPoint(static_cast<float>(points.front().y));
    image.setFixedSegmentCount(CalibrationImage::FIXED_SEGMENT_COUNT);
    for (int i = 0; i < CalibrationImage::FIXED_SEGMENT_COUNT; ++i)
        image.setFixedSegment(i, FIXED_SEGMENT_TABLE[static_cast<std::size_t>(i)]);
    return image;
}

SimulatorState makePlausibleTransmitter(std::uint16_t deviceType, std::int32_t serialNumber,
                                        double spreadPercent) {
    SimulatorState state;
    // Must come before the setters, as its patterns and firmware text would otherwise overwrite
    // what they store.
    fillUninterpreted(state.identity, serialNumber);
    state.identity.setLastCalibrationLaboratory(FACTORY_LABORATORY);
    state.identity.setLastCalibrationDate(dayCount(FACTORY_CALIBRATION_DAY));
    state.identity.setDeviceType(deviceType);
    state.identity.setSerialNumber(serialNumber);
    state.image = modelImage(factoryCalibrationPoints(spreadPercent), sensorIdFor(serialNumber));
    return state;
}

}  // namespace kaldra::sim
