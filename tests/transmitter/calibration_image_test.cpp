/*
 * Pins the byte layout of a calibration image and the rule that picks a segment for a capacitance.
 * The layout tests write through the setters and compare raw bytes, or write raw bytes and read
 * through a getter, so an error made alike in both directions cannot hide. The search tests fill
 * in segment bounds and a count, then ask segmentIndexFor() for an index, including damaged counts
 * and a capacitance that is not a number. Each test builds its own image, so their order does not
 * matter.
 */
#include "transmitter/calibration_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace kaldra {
namespace {

// The fixed records as the firmware documents them: bound, a, b, c.
constexpr std::uint32_t FIXED_BITS[10][4] = {
    {0x482CDA00, 0x2F8F4EE3, 0xB94E19CB, 0xC0581E66},
    {0x47BD9700, 0x302521AC, 0xB997EA64, 0x401DD317},
    {0x47582200, 0x310BB6D9, 0xBA100738, 0x4162CEBB},
    {0x46FF1400, 0x31DC34AA, 0xBA83B25A, 0x41CFCA0C},
    {0x469B7800, 0x32A20B09, 0xBAE8BC64, 0x42177569},
    {0x46432800, 0x33608B05, 0xBB476B46, 0x42476660},
    {0x45FBC800, 0x34128DD0, 0xBBA5D06E, 0x4277A40B},
    {0x45A67800, 0x34B58E6B, 0xBC062BBD, 0x42940DE9},
    {0x45613000, 0x35563070, 0xBC53C700, 0x42AC6D62},
    {0x451B8000, 0x3595C768, 0xBC81273F, 0x42B8A28A},
};

// Bytes 12 to 173 of every built image: the count 10, then the records.
std::vector<std::uint8_t> fixedTableBytes() {
    // The count takes two bytes, low byte first; with ten records of 16 bytes that makes 162
    // bytes, the length of the slice compared below.
    std::vector<std::uint8_t> bytes = {10, 0};
    // Low byte first: 0x482CDA00, the first bound (177000), becomes 00 DA 2C 48.
    for (const auto& record : FIXED_BITS)
        for (std::uint32_t word : record)
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<std::uint8_t>(word >> shift));
    return bytes;
}

// Comparing bytes rather than floats makes a coefficient that is off by its last bit fail.
TEST(CalibrationImage, FixedSegmentsAreStoredAsTheirBitPatterns) {
    CalibrationImage image;
    image.setFixedSegmentCount(CalibrationImage::FIXED_SEGMENT_COUNT);
    for (int i = 0; i < CalibrationImage::FIXED_SEGMENT_COUNT; ++i)
        image.setFixedSegment(i, FIXED_SEGMENT_TABLE[i]);
    const std::vector<std::uint8_t> stored(image.bytes().begin() + 12, image.bytes().begin() + 174);
    EXPECT_EQ(stored, fixedTableBytes());
}

TEST(CalibrationImage, EachFixedSegmentGivesItsDewPointAtItsOwnBound) {
    for (int i = 0; i < 10; ++i) {
        const SegmentRecord& record = FIXED_SEGMENT_TABLE[i];
        const long double x = record.bound;
        const long double value = record.a * x * x + record.b * x + record.c;
        EXPECT_NEAR(static_cast<double>(value), -30.0 + 10 * i, 0.01) << i;
    }
}

TEST(CalibrationImage, FieldsSitAtTheirOffsetsLittleEndian) {
    CalibrationImage image;
    image.setSegmentCount(0x0102);
    // Record 1 rather than 0 also checks the 16-byte stride: records start at 176, so this one is
    // at 192.
    image.setSegment(1, {1.0f, 2.0f, -2.0f, 0.5f});
    image.setFirstPointCapacitance(1.0f);
    image.setFirstPointDewPoint(-2.0f);
    const auto& b = image.bytes();
    EXPECT_EQ(b[174], 0x02);
    EXPECT_EQ(b[175], 0x01);
    const std::vector<std::uint8_t> segment(b.begin() + 192, b.begin() + 208);
    EXPECT_EQ(segment, (std::vector<std::uint8_t>{0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0xC0, 0,
                                                  0, 0, 0x3F}));
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 496, b.begin() + 504),
              (std::vector<std::uint8_t>{0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}));
}

TEST(CalibrationImage, SegmentCountIsReadFromItsTwoBytes) {
    CalibrationImage image;
    image.bytes()[174] = 0x03;
    EXPECT_EQ(image.segmentCount(), 3);
}

TEST(CalibrationImage, SensorIdTextEndsAtTheFirstZeroByte) {
    CalibrationImage image;
    const char* text = "ABC123";
    for (std::size_t i = 0; i < 6; ++i)
        image.setSensorIdByte(i, static_cast<std::uint8_t>(text[i]));
    EXPECT_EQ(image.sensorIdText(), "ABC123");
    // Fills all twelve bytes, leaving no zero to end the text: it must then stop at the field's
    // end.
    for (std::size_t i = 6; i < 12; ++i) image.setSensorIdByte(i, 'Z');
    EXPECT_EQ(image.sensorIdText(), "ABC123ZZZZZZ");
}

struct IndexCase {
    float capacitance;
    int segment;
};

// A bound belongs to the next segment, so 10 gives segment 1; from the last bound upwards the last
// segment is kept.
TEST(CalibrationImage, CapacitanceUsesTheFirstSegmentWhoseBoundIsAboveIt) {
    CalibrationImage image;
    image.setSegmentCount(2);
    image.setSegment(0, {10.0f, 0, 0, 0});
    image.setSegment(1, {20.0f, 0, 0, 0});
    for (const IndexCase& c : {IndexCase{5.0f, 0}, IndexCase{10.0f, 1}, IndexCase{15.0f, 1},
                               IndexCase{20.0f, 1}, IndexCase{30.0f, 1}, IndexCase{-1.0f, 0}})
        EXPECT_EQ(image.segmentIndexFor(c.capacitance), c.segment) << c.capacitance;
}

TEST(CalibrationImage, ADamagedSegmentCountReachesNoFurtherThanTheSegmentRecords) {
    CalibrationImage image;
    image.setSegmentCount(0xFFFF);
    for (int k = 0; k < CalibrationImage::MAX_SEGMENTS; ++k)
        image.setSegment(k, {static_cast<float>(k + 1), 0, 0, 0});
    EXPECT_EQ(image.segmentIndexFor(1e30f), CalibrationImage::MAX_SEGMENTS - 1);
    EXPECT_EQ(image.segmentIndexFor(2.5f), 2);
}

TEST(CalibrationImage, ASearchOnAnImageWithoutCountOrWithoutNumberStaysOnSegmentZero) {
    CalibrationImage image;
    image.setSegment(0, {10.0f, 0, 0, 0});
    image.setSegment(1, {20.0f, 0, 0, 0});
    EXPECT_EQ(image.segmentIndexFor(15.0f), 0);  // count 0 reads as one segment
    image.setSegmentCount(2);
    // Comparisons with NaN are false, so a search for the first bound above it would run on to
    // segment 1.
    EXPECT_EQ(image.segmentIndexFor(std::numeric_limits<float>::quiet_NaN()), 0);
}

}  // namespace
}  // namespace kaldra
