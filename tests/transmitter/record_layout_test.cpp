/*
 * Checks the identity record and the measurement reply against hand-written bytes, so that offset,
 * width, sign and byte order are each fixed independently of the accessors.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "transmitter/identity_record.h"
#include "transmitter/measurement_reply.h"

namespace kaldra {
namespace {

// Copies `size` bytes from `offset`; the range must lie within `bytes`, as nothing here checks it.
std::vector<std::uint8_t> slice(const auto& bytes, std::size_t offset, std::size_t size) {
    return {bytes.begin() + offset, bytes.begin() + offset + size};
}

TEST(IdentityRecord, FieldsSitAtTheirOffsetsLittleEndian) {
    IdentityRecord record;
    record.setLastCalibrationLaboratory(0x1234);
    record.setLastCalibrationDate(36526.0);  // 1 January 2000
    record.setDeviceType(13021);
    record.setSerialNumber(-2);
    EXPECT_EQ(slice(record.bytes(), 40, 2), (std::vector<std::uint8_t>{0x34, 0x12}));
    // The date is an eight-byte double: 36526.0 is 0x40E1D5C000000000, stored from its low end.
    EXPECT_EQ(slice(record.bytes(), 42, 8),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0xC0, 0xD5, 0xE1, 0x40}));
    EXPECT_EQ(slice(record.bytes(), 64, 2), (std::vector<std::uint8_t>{0xDD, 0x32}));
    EXPECT_EQ(slice(record.bytes(), 66, 4), (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(record.serialNumber(), -2);
    EXPECT_EQ(record.lastCalibrationDate(), 36526.0);
}

// The negative case needs all four bytes: 0xFFFFFB2E is -1234, while its low half alone would read
// as 64302 if taken unsigned.
TEST(MeasurementReply, CapacitanceIsASignedWordAtOffset8) {
    MeasurementReply::Bytes bytes{};
    bytes[8] = 0x2E;
    bytes[9] = 0xFB;
    bytes[10] = 0xFF;
    bytes[11] = 0xFF;
    EXPECT_EQ(MeasurementReply(bytes).capacitancePf(), -1234);
    bytes[8] = 0xAC;
    bytes[9] = 0x30;
    bytes[10] = 0;
    bytes[11] = 0;
    EXPECT_EQ(MeasurementReply(bytes).capacitancePf(), 12460);
}

}  // namespace
}  // namespace kaldra
