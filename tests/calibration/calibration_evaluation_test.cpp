/*
 * Checks how a calibration image turns a capacitance in picofarads into a dew point. Some images
 * are filled by hand, so that the expected value follows from the coefficients; others are built
 * from a table by buildCalibrationModel. Both kinds then go through calibratedDewPoint. The cases
 * cover the choice of segment, the polynomial itself, agreement with recorded samples, the way
 * back to the table's text, results that are no finite number, and an image whose segment count
 * was not set.
 */
#include "calibration/calibration_evaluation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "calibration/calibration_model.h"
#include "calibration/errors.h"
#include "calibration/number_text.h"
#include "tests/calibration/table_rows.h"
#include "tests/calibration/three_segment_image.h"

namespace kaldra {
namespace {

using testing::tableWith;

using testing::threeSegmentImage;

TEST(CalibratedDewPoint, EachCapacitanceUsesTheSegmentWhoseBoundLiesAboveIt) {
    struct Case {
        float picofarads;
        float segmentConstant;
    };
    // The segments are constants, so the result itself tells which one was used. A bound belongs
    // to the segment above it: 9999 pF still gives 1, 10000 pF gives 2. The last segment has no
    // upper end, so even 1e9 pF gives 3.
    const Case cases[] = {
        {-5000.0f, 1.0f}, {0.0f, 1.0f},      {9999.0f, 1.0f},  // below the first bound
        {10000.0f, 2.0f},                                      // on a bound: the next segment
        {19999.0f, 2.0f}, {20000.0f, 3.0f},  {30000.0f, 3.0f},  // on and beyond the last
        {1e9f, 3.0f},
    };
    const CalibrationImage image = threeSegmentImage();
    for (const Case& c : cases)
        EXPECT_EQ(calibratedDewPoint(image, c.picofarads), c.segmentConstant) << c.picofarads;
}

TEST(CalibratedDewPoint, SegmentsAreQuadraticsInNanofarads) {
    CalibrationImage image;
    image.setSegmentCount(2);
    // The first number is the segment's upper bound in nanofarads, then come the quadratic, linear
    // and constant coefficients. With the bound at 5, 4000 pF falls in segment 0 and 6000 pF in
    // segment 1.
    image.setSegment(0, {5.0f, 0.5f, -2.0f, 10.0f});
    image.setSegment(1, {100.0f, -0.25f, 3.0f, -7.5f});
    struct Case {
        float picofarads;
        float dewPoint;
    };
    // Every expected value has an exact binary form, so the results can be compared without a
    // tolerance.
    const Case cases[] = {
        {4000.0f, 10.0f},    // 0.5*16 - 2*4 + 10
        {1500.0f, 8.125f},   // 0.5*2.25 - 2*1.5 + 10
        {6000.0f, 1.5f},     // -0.25*36 + 3*6 - 7.5
        {12000.0f, -7.5f},   // -0.25*144 + 3*12 - 7.5
        {-2000.0f, 16.0f},   // 0.5*4 + 4 + 10: segment 0 continues below its range
    };
    for (const Case& c : cases)
        EXPECT_EQ(calibratedDewPoint(image, c.picofarads), c.dewPoint) << c.picofarads;
}

// The graph's model curve of this table over the default range
// (0 to 80000 pF), sampled before the evaluation moved here: sample, its
// capacitance and its dew point as f32 bit patterns. Every value must stay
// identical to the last bit.
TEST(CalibratedDewPoint, GivesTheGraphsModelSamplesBitForBit) {
    const CalibrationTable table = tableWith({{"-80.0", "236"},
                                              {"-60.0", "1204"},
                                              {"-40.0", "3870"},
                                              {"-20.0", "9810"},
                                              {"0.0", "20100"},
                                              {"20.0", "36500"}});
    CalibrationImage image;
    ASSERT_TRUE(buildCalibrationModel(table, "GOLD", image));
    struct Sample {
        int index;
        std::uint32_t capacitance;
        std::uint32_t dewPoint;
    };
    const Sample samples[] = {
        {0, 0x00000000u, 0xC2ABCF57u},    {1, 0x42A00000u, 0xC2A7B757u},
        {3, 0x43700000u, 0xC29FCE89u},    {15, 0x44960000u, 0xC2704654u},
        {48, 0x45700000u, 0xC2208CB0u},   {100, 0x45FA0000u, 0xC1C6CFDAu},
        {123, 0x4619C000u, 0xC19F6FD8u},  {245, 0x46992000u, 0xBF479B51u},
        {250, 0x469C4000u, 0xBE1E1400u},  {251, 0x469CE000u, 0xBCFC68D7u},
        {456, 0x470E8000u, 0x419FE041u},  {500, 0x471C4000u, 0x41B30770u},
        {777, 0x4772D000u, 0x41B01778u},  {999, 0x479C1800u, 0x401ED8D2u},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.index);
        const float capacitance = std::bit_cast<float>(s.capacitance);
        // Guards the sample list itself: the samples lie 80 pF apart, so index 3 must be 240 pF,
        // which is 0x43700000.
        EXPECT_EQ(capacitance, 80.0f * s.index);
        // Comparing the bits is stricter than comparing floats, which would take 0.0 and -0.0 as
        // equal.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(calibratedDewPoint(image, capacitance)), s.dewPoint);
    }
}

TEST(CalibratedDewPoint, ABuiltModelGivesBackEveryTablePointInTheTablesTextForm) {
    const testing::Rows rows = {{"-80.0", "236"},  {"-60.0", "1204"}, {"-40.0", "3870"},
                                {"-20.0", "9810"}, {"0.0", "20100"},  {"20.0", "36500"}};
    CalibrationImage image;
    ASSERT_TRUE(buildCalibrationModel(tableWith(rows), "", image));
    for (const testing::Row& row : rows) {
        const float capacitance = std::stof(row.second);
        // The comparison is made on text because the computed float may differ slightly from the
        // table's number; only a difference that shows in the table's own form counts.
        EXPECT_EQ(dewPointText(calibratedDewPoint(image, capacitance), '.'), row.first)
            << row.second;
    }
}

TEST(CalibratedDewPoint, ADamagedImageRaisesFloatingPointError) {
    CalibrationImage image;
    image.setSegmentCount(1);
    // 1e6 pF is 1000 nF, whose square times the largest float is far outside the float range.
    image.setSegment(0, {1.0f, std::numeric_limits<float>::max(), 0.0f, 0.0f});
    EXPECT_THROW(calibratedDewPoint(image, 1e6f), FloatingPointError);  // overflow
    image.setSegment(0, {1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f});
    EXPECT_THROW(calibratedDewPoint(image, 1000.0f), FloatingPointError);  // no number
}

TEST(CalibratedDewPoint, AnImageWithoutSegmentCountIsReadAsOneSegment) {
    CalibrationImage image;
    // 15000 pF is 15 nF, past this segment's bound of 10, and with a count of 2 it would give 5.
    // The answer 4 shows that segment 1 is not consulted while the count is unset.
    image.setSegment(0, {10.0f, 0.0f, 0.0f, 4.0f});
    image.setSegment(1, {20.0f, 0.0f, 0.0f, 5.0f});
    EXPECT_EQ(calibratedDewPoint(image, 15000.0f), 4.0f);
}

}  // namespace
}  // namespace kaldra
