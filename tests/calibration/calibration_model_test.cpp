/*
 * Tests how a table of dew points and capacitances becomes a calibration image. Three neighbouring
 * points give one parabola, and a segment between two points takes its coefficients from one such
 * triple or from a blend of two. The table holds capacitances as text in pF, while the image holds
 * them as floats in nF. Many builds go into an image already filled with bytes, so that what a
 * build writes, clears or keeps can be seen. Short tables are refused and bad numbers throw, and
 * both must leave the image unchanged.
 */
#include "calibration/calibration_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "calibration/errors.h"
#include "tests/calibration/sensor_tables.h"
#include "tests/calibration/table_rows.h"

namespace kaldra {
namespace {

using testing::Rows;
using testing::sensorRows;
using testing::tableWith;

// An earlier image with something in every byte, to see what a build rewrites.
CalibrationImage usedImage() {
    // The bytes run from 0xA0 to 0xA6 and none is zero, so a zero found after a build must have
    // been written by that build.
    CalibrationImage image;
    for (std::size_t i = 0; i < CalibrationImage::SIZE; ++i)
        image.bytes()[i] = static_cast<std::uint8_t>(0xA0 + i % 7);
    return image;
}

// Evaluates the segment's parabola at its own upper end, in long double so that the check adds
// hardly any rounding to that of the stored floats.
long double valueAtBound(const SegmentRecord& segment) {
    const long double x = segment.bound;
    return segment.a * x * x + segment.b * x + segment.c;
}

// The third table has three rows, but its last one lacks a capacitance, so only two count. A
// parabola needs three points, and the refusal is a false return, not an exception.
TEST(CalibrationModel, FewerThanThreeCompleteRowsLeaveTheImageAlone) {
    for (const Rows& rows : {Rows{}, sensorRows(2), Rows{{"1", "1"}, {"2", "2"}, {"3", ""}}}) {
        CalibrationImage image = usedImage();
        EXPECT_FALSE(buildCalibrationModel(tableWith(rows), "K40217", image));
        EXPECT_EQ(image, usedImage());
    }
}

// Three points allow only one triple, so there is nothing to blend and both segments must hold
// identical coefficients.
TEST(CalibrationModel, ThreeRowsGiveTwoSegmentsOfTheOneParabola) {
    CalibrationImage image;
    ASSERT_TRUE(buildCalibrationModel(tableWith(sensorRows(3)), "", image));
    ASSERT_EQ(image.segmentCount(), 2);
    const SegmentRecord first = image.segment(0), second = image.segment(1);
    // The first row starts segment 0 and gives no bound, so segment 0 ends at rows[1]. The
    // division by 1000 is done in double and only then narrowed to float; dividing in float could
    // differ in the last bit and fail the exact comparison.
    EXPECT_EQ(first.bound, static_cast<float>(std::stod(sensorRows(3)[1].second) / 1000.0));
    EXPECT_EQ(second.bound, static_cast<float>(std::stod(sensorRows(3)[2].second) / 1000.0));
    EXPECT_EQ(first.a, second.a);
    EXPECT_EQ(first.b, second.b);
    EXPECT_EQ(first.c, second.c);
}

// Four points give three segments but only two triples. The outer segments lie in one triple each
// and take it unchanged; the middle one, from 2.5 to 5.0, lies in both and gets the blend.
TEST(CalibrationModel, InnerSegmentsBlendTheirTwoTriples) {
    const std::vector<CalibrationPoint> points = {
        {1.0, -60.0}, {2.5, -40.0}, {5.0, -20.0}, {12.0, 0.0}};
    const Quadratic triple0 = quadraticThrough(points[0], points[1], points[2]);
    const Quadratic triple1 = quadraticThrough(points[1], points[2], points[3]);
    const std::vector<Quadratic> segments = segmentCoefficients(points);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].a, triple0.a);
    EXPECT_EQ(segments[2].a, triple1.a);
    // The order of the arguments matters, because the two weights differ: the triple starting one
    // point earlier comes first.
    const Quadratic blended = blend(triple0, triple1);
    EXPECT_EQ(segments[1].a, blended.a);
    EXPECT_EQ(segments[1].b, blended.b);
    EXPECT_EQ(segments[1].c, blended.c);
}

// The second argument is the segment's own triple, the one that starts at its lower point. Here a
// = 0.2 * 10 + 0.8 * 0 = 2 and b = 0.2 * 0 + 0.8 * 10 = 8. As the weights add up to 1, equal
// values such as c stay as they are.
TEST(CalibrationModel, TheSegmentsOwnTripleWeighsEightTenths) {
    const Quadratic blended = blend({10.0, 0.0, 1.0}, {0.0, 10.0, 1.0});
    EXPECT_EQ(blended.a, 2.0);
    EXPECT_EQ(blended.b, 8.0);
    EXPECT_EQ(blended.c, 1.0);
}

TEST(CalibrationModel, PointsOnOneParabolaGiveThatParabolaEverywhere) {
    // dew point = 2x^2 - 3x + 1 at x = 1 ... 6 nF
    Rows rows;
    // Capacitances are written in pF, so x = 3 gives the row "10", "3000", which the build reads
    // as 3 nF.
    for (int x = 1; x <= 6; ++x)
        rows.emplace_back(std::to_string(2 * x * x - 3 * x + 1), std::to_string(1000 * x));
    CalibrationImage image;
    ASSERT_TRUE(buildCalibrationModel(tableWith(rows), "", image));
    ASSERT_EQ(image.segmentCount(), 5);
    // Blending two equal parabolas must give the same one again. The comparison allows a few units
    // in the last place, since weights such as 0.2 have no exact binary form.
    for (int s = 0; s < 5; ++s) {
        EXPECT_FLOAT_EQ(image.segment(s).a, 2.0f) << s;
        EXPECT_FLOAT_EQ(image.segment(s).b, -3.0f) << s;
        EXPECT_FLOAT_EQ(image.segment(s).c, 1.0f) << s;
    }
}

TEST(CalibrationModel, ExactParabolaIsExact) {
    // y = x^2 through 1, 2, 3 nF: every step is exact, b comes out as -0.
    const Quadratic q = quadraticThrough({1.0, 1.0}, {2.0, 4.0}, {3.0, 9.0});
    EXPECT_EQ(q.a, 1.0);
    EXPECT_EQ(q.b, 0.0);
    // EXPECT_EQ treats -0 and +0 as equal, so only the sign bit pins the result. Rearranging the
    // arithmetic could turn it into +0, which has a different bit pattern.
    EXPECT_TRUE(std::signbit(q.b));
    EXPECT_EQ(q.c, 0.0);
}

// 21 points are a full table and give 20 segments. The build starts from a used image, so the
// fixed segments and the zeros in the tail must come from the build.
TEST(CalibrationModel, FullTableFillsEverySegmentThroughItsPoints) {
    const Rows rows = sensorRows(21);
    CalibrationImage image = usedImage();
    ASSERT_TRUE(buildCalibrationModel(tableWith(rows), "K40217", image));

    ASSERT_EQ(image.segmentCount(), 20);
    // The first point is divided by 1000 in float, unlike the bounds below, which are divided in
    // double and then narrowed. The two ways can differ in the last bit, so they must not be
    // unified.
    EXPECT_EQ(image.firstPointCapacitance(), std::stof(rows[0].second) / 1000.0f);
    EXPECT_EQ(image.firstPointDewPoint(), std::stof(rows[0].first));
    for (int s = 0; s < 20; ++s) {
        const SegmentRecord segment = image.segment(s);
        EXPECT_EQ(segment.bound, static_cast<float>(std::stod(rows[s + 1].second) / 1000.0)) << s;
        // Each segment passes through its upper point, to float precision.
        EXPECT_NEAR(static_cast<double>(valueAtBound(segment)), std::stod(rows[s + 1].first), 1e-3)
            << s;
    }
    for (std::size_t i = CalibrationImage::RESERVED_TAIL; i < CalibrationImage::SIZE; ++i)
        EXPECT_EQ(image.bytes()[i], 0) << i;
    EXPECT_EQ(image.fixedSegmentCount(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(image.fixedSegment(i), FIXED_SEGMENT_TABLE[i]) << i;
}

// An inner segment keeps to its points although it is blended: both of its triples contain both of
// its end points, and weights that add up to 1 preserve a value on which the two parabolas agree.
TEST(CalibrationModel, SegmentsEndAtTheLowerPointOfTheNextOne) {
    const Rows rows = sensorRows(8);
    CalibrationImage image;
    ASSERT_TRUE(buildCalibrationModel(tableWith(rows), "", image));
    // Both segments meeting at a table point give its dew point there.
    for (int s = 0; s + 1 < image.segmentCount(); ++s) {
        // Works on a copy of the next segment and moves its bound down to the end of the current
        // one, so that valueAtBound gives its value at its lower point.
        SegmentRecord next = image.segment(s + 1);
        next.bound = image.segment(s).bound;
        EXPECT_NEAR(static_cast<double>(valueAtBound(next)), std::stod(rows[s + 1].first), 1e-3)
            << s;
    }
}

TEST(CalibrationModel, OnlyRowsUpToTheFirstIncompleteRowCount) {
    Rows rows = sensorRows(9);
    // Index 5 is row 6. Rows 1 to 5 remain and give 4 segments, although rows 7 to 9 are complete.
    rows[5] = {"", rows[5].second};
    CalibrationImage image = usedImage();
    ASSERT_TRUE(buildCalibrationModel(tableWith(rows), "", image));
    EXPECT_EQ(image.segmentCount(), 4);
    // The segment records after the fourth must be zeroed, so that nothing of an earlier, longer
    // calibration remains in them.
    for (std::size_t i = CalibrationImage::SEGMENTS + 4 * CalibrationImage::SEGMENT_RECORD_SIZE;
         i < CalibrationImage::FIRST_POINT_CAPACITANCE; ++i)
        EXPECT_EQ(image.bytes()[i], 0) << i;
}

// The ID field has 12 bytes, of which a build writes the first six. "AB" is filled up with four
// blanks and "ABCDEFGH" is cut to "ABCDEF".
TEST(CalibrationModel, WritesSixSensorIdBytesAndKeepsTheOtherSix) {
    struct Case {
        const char* text;
        const char* written;
    };
    for (const Case& c : {Case{"AB", "AB    "}, Case{"", "      "}, Case{"ABCDEFGH", "ABCDEF"}}) {
        CalibrationImage image = usedImage();
        ASSERT_TRUE(buildCalibrationModel(tableWith(sensorRows(3)), c.text, image));
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(image.sensorIdByte(i), c.written[i]) << i;
        for (std::size_t i = 6; i < 12; ++i)
            EXPECT_EQ(image.sensorIdByte(i), usedImage().sensorIdByte(i)) << i;
    }
}

// Whether a write would change the transmitter's sensor ID: only the six
// bytes it sends count, a short text padded with blanks.
TEST(CalibrationModel, KeepsSensorIdComparesTheSixBytesAWriteSends) {
    CalibrationImage image;
    const std::string held = "K40217ABCDEF";
    for (std::size_t i = 0; i < held.size(); ++i) image.setSensorIdByte(i, held[i]);
    EXPECT_TRUE(keepsSensorId(image, "K40217"));
    // The image holds "ABC" where this text has "XYZ", but those bytes lie past the sixth and are
    // not compared.
    EXPECT_TRUE(keepsSensorId(image, "K40217XYZ"));
    EXPECT_FALSE(keepsSensorId(image, "K40218"));
    EXPECT_FALSE(keepsSensorId(image, "K4021"));
    // "K4021" is compared as "K4021" and a blank. It failed against the 7 in byte 5 and matches
    // once that byte is a blank.
    image.setSensorIdByte(5, ' ');
    EXPECT_TRUE(keepsSensorId(image, "K4021"));
}

// The message is the complete text of the expected exception, and the name also becomes part of
// the test's name.
struct FailureCase {
    const char* name;
    Rows rows;
    const char* message;
};
// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CalibrationModelFailure : public ::testing::TestWithParam<FailureCase> {};

// The message stays empty if nothing is thrown, so a build that wrongly succeeds fails the first
// check. Comparing the whole image shows that no part was written before the error, even when the
// first triple was sound and a later one failed.
TEST_P(CalibrationModelFailure, LeavesTheImageAsItWas) {
    const FailureCase& c = GetParam();
    CalibrationImage image = usedImage();
    std::optional<std::string> message;
    try {
        buildCalibrationModel(tableWith(c.rows), "K40217", image);
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(image, usedImage());
}

// Equal capacitances make a divisor zero: a nonzero value over zero is reported as a division by
// zero, zero over zero as an invalid operation, as with two identical points. The overflow cases
// pass different limits. 1e308 and -1e308 already differ by more than a double holds, about
// 1.8e308. 1e39 fits a double but not a float, whose limit is about 3.4e38, and 1e42 pF becomes
// the same 1e39 as a bound in nF.
INSTANTIATE_TEST_SUITE_P(
    Tables, CalibrationModelFailure,
    ::testing::Values(FailureCase{"FirstTwoCapacitancesEqual",
                                  {{"-60", "1000"}, {"-40", "1000"}, {"-20", "3000"}},
                                  "Floating point division by zero"},
                      FailureCase{"LastTwoCapacitancesEqual",
                                  {{"-60", "1000"}, {"-40", "3000"}, {"-20", "3000"}},
                                  "Floating point division by zero"},
                      FailureCase{"OuterCapacitancesEqual",
                                  {{"-60", "1000"}, {"-40", "3000"}, {"-20", "1000"}},
                                  "Floating point division by zero"},
                      FailureCase{"EqualPoints",
                                  {{"-60", "1000"}, {"-60", "1000"}, {"-20", "3000"}},
                                  "Invalid floating point operation"},
                      FailureCase{"AllCapacitancesEqual",
                                  {{"-60", "1000"}, {"-40", "1000"}, {"-20", "1000"}},
                                  "Invalid floating point operation"},
                      FailureCase{
                          "EqualCapacitancesInALaterTriple",
                          {{"-60", "1000"}, {"-40", "2000"}, {"-20", "3000"}, {"0", "3000"}},
                          "Floating point division by zero"},
                      FailureCase{"CoefficientBeyondDouble",
                                  {{"1e308", "1"}, {"-1e308", "2"}, {"1e308", "3"}},
                                  "Floating point overflow"},
                      FailureCase{"CoefficientBeyondFloat",
                                  {{"1e39", "1000"}, {"1e39", "2000"}, {"1e39", "3000"}},
                                  "Floating point overflow"},
                      FailureCase{"BoundBeyondFloat",
                                  {{"-60", "1000"}, {"-40", "2000"}, {"-20", "1e42"}},
                                  "Floating point overflow"},
                      FailureCase{"TextThatIsNoNumber",
                                  {{"-60", "1000"}, {"-40", "2000"}, {"-20", "3000 pF"}},
                                  "'3000 pF' is not a valid floating point value"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kaldra
