/*
 * Checks the calibration image built for a simulated transmitter: a table of factory points, dew
 * point against capacitance, becomes a chain of parabola segments, one between each pair of
 * neighbouring points. The points hold capacitance in pF, while the image's bounds and polynomials
 * work in nF, hence the divisions by 1000.
 */
#include "sim/plausible_transmitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kaldra::sim {
namespace {

float evaluate(const SegmentRecord& s, float x) {
    return s.a * x * x + s.b * x + s.c;
}

TEST(PlausibleTransmitterTest, IdentityCarriesTypeSerialAndAFactoryCalibration) {
    const SimulatorState state = makePlausibleTransmitter(13024, -5);
    EXPECT_EQ(state.identity.deviceType(), 13024);
    EXPECT_EQ(state.identity.serialNumber(), -5);
    EXPECT_EQ(state.identity.lastCalibrationLaboratory(), 7);
    EXPECT_EQ(state.identity.lastCalibrationDate(), 44270.0);  // 15 March 2021
}

TEST(PlausibleTransmitterTest, TheImagePassesThroughEveryFactoryPoint) {
    const std::vector<CalibrationPoint> points = factoryCalibrationPoints();
    ASSERT_GE(points.size(), 8u);
    // Both columns must rise strictly, so that every segment has a width and each capacitance
    // belongs to one dew point.
    for (std::size_t i = 1; i < points.size(); ++i) {
        EXPECT_GT(points[i].dewPointC, points[i - 1].dewPointC);
        EXPECT_GT(points[i].capacitancePf, points[i - 1].capacitancePf);
    }

    const CalibrationImage image = makePlausibleTransmitter(DEFAULT_DEVICE_TYPE, 2104711).image;
    ASSERT_EQ(image.segmentCount(), points.size() - 1);
    EXPECT_FLOAT_EQ(image.firstPointCapacitance(), points[0].capacitancePf / 1000);
    EXPECT_FLOAT_EQ(image.firstPointDewPoint(), points[0].dewPointC);
    for (int s = 0; s < image.segmentCount(); ++s) {
        const SegmentRecord segment = image.segment(s);
        const CalibrationPoint& upper = points[static_cast<std::size_t>(s) + 1];
        const CalibrationPoint& lower = points[static_cast<std::size_t>(s)];
        EXPECT_FLOAT_EQ(segment.bound, upper.capacitancePf / 1000);
        // Both ends of each segment are evaluated, so neighbouring parabolas also agree at the
        // point they share, to within twice the tolerance.
        EXPECT_NEAR(evaluate(segment, segment.bound), upper.dewPointC, 0.05) << "segment " << s;
        EXPECT_NEAR(evaluate(segment, lower.capacitancePf / 1000), lower.dewPointC, 0.05)
            << "segment " << s;
    }
    // Asking for the segment just behind the last one gives an empty record.
    EXPECT_EQ(image.segment(image.segmentCount()), SegmentRecord{});
    EXPECT_EQ(image.fixedSegmentCount(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(image.fixedSegment(i), FIXED_SEGMENT_TABLE[static_cast<std::size_t>(i)]);
    // The text ends in the last five digits of the serial number 2104711.
    EXPECT_EQ(image.sensorIdText(), "K04711");
    const auto& bytes = image.bytes();
    EXPECT_TRUE(std::all_of(bytes.begin() + CalibrationImage::RESERVED_TAIL, bytes.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

TEST(PlausibleTransmitterTest, PointsOnOneParabolaGiveThatParabolaInEverySegment) {
    // y = 0.5 x^2 - 3 x + 2, x in nF
    std::vector<CalibrationPoint> points;
    // At x = 10 this gives 50 - 30 + 2 = 22 degC at 10000 pF. Five points make four segments.
    for (double x : {10.0, 12.0, 15.0, 19.0, 24.0})
        points.push_back({0.5 * x * x - 3 * x + 2, x * 1000});
    const CalibrationImage image = modelImage(points, "AB");
    for (int s = 0; s < 4; ++s) {
        EXPECT_NEAR(image.segment(s).a, 0.5, 1e-5);
        EXPECT_NEAR(image.segment(s).b, -3.0, 1e-4);
        EXPECT_NEAR(image.segment(s).c, 2.0, 1e-3);
    }
    // A shorter sensor id is filled up with spaces to six characters.
    EXPECT_EQ(image.sensorIdText(), "AB    ");
}

}  // namespace
}  // namespace kaldra::sim
