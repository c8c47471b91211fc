/*
 * Gives typed access to the calibration image, which is kept as one block of little-endian bytes.
 * Getters and setters go straight to the block at fixed offsets through the byte-order helpers, so
 * there is no second copy to keep in step and the bytes are ready to send at any time. Two areas
 * hold segment records of the same layout, the fixed table and the calibrated segments, each with
 * a separate count field. The lookup at the end picks the calibrated segment for a capacitance.
 */
#include "transmitter/calibration_image.h"

#include <algorithm>
#include <bit>

#include "transmitter/byte_order.h"

namespace kaldra {

namespace {

// Taking the bit patterns keeps each float exact to the last bit, with no rounding from a decimal
// literal.
SegmentRecord fromBits(std::uint32_t bound, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return {std::bit_cast<float>(bound), std::bit_cast<float>(a), std::bit_cast<float>(b),
            std::bit_cast<float>(c)};
}

// Byte offsets within a SegmentRecord.
constexpr std::size_t BOUND = 0;
// Four floats of four bytes each follow one another: bound, a, b, c.
constexpr std::size_t COEFFICIENT_A = 4;
constexpr std::size_t COEFFICIENT_B = 8;
constexpr std::size_t COEFFICIENT_C = 12;

SegmentRecord readSegment(const std::uint8_t* block, std::size_t offset) {
    return {le::readF32(block, offset + BOUND), le::readF32(block, offset + COEFFICIENT_A),
            le::readF32(block, offset + COEFFICIENT_B), le::readF32(block, offset + COEFFICIENT_C)};
}

// Mirrors readSegment; both must use the same offsets, or a record would not survive a write and a
// read.
void writeSegment(std::uint8_t* block, std::size_t offset, const SegmentRecord& record) {
    le::writeF32(block, offset + BOUND, record.bound);
    le::writeF32(block, offset + COEFFICIENT_A, record.a);
    le::writeF32(block, offset + COEFFICIENT_B, record.b);
    le::writeF32(block, offset + COEFFICIENT_C, record.c);
}

}  // namespace

// Each record's quadratic, evaluated at its own bound, gives -30, -20, ... 60.
const std::array<SegmentRecord, 10> FIXED_SEGMENT_TABLE = {
    fromBits(0x482CDA00, 0x2F8F4EE3, 0xB94E19CB, 0xC0581E66),
    fromBits(0x47BD9700, 0x302521AC, 0xB997EA64, 0x401DD317),
    fromBits(0x47582200, 0x310BB6D9, 0xBA100738, 0x4162CEBB),
    fromBits(0x46FF1400, 0x31DC34AA, 0xBA83B25A, 0x41CFCA0C),
    fromBits(0x469B7800, 0x32A20B09, 0xBAE8BC64, 0x42177569),
    fromBits(0x46432800, 0x33608B05, 0xBB476B46, 0x42476660),
    fromBits(0x45FBC800, 0x34128DD0, 0xBBA5D06E, 0x4277A40B),
    fromBits(0x45A67800, 0x34B58E6B, 0xBC062BBD, 0x42940DE9),
    fromBits(0x45613000, 0x35563070, 0xBC53C700, 0x42AC6D62),
    fromBits(0x451B8000, 0x3595C768, 0xBC81273F, 0x42B8A28A),
};

// Stops at the first zero byte or at the full length, so an ID that fills the whole field needs no
// terminator.
std::string CalibrationImage::sensorIdText() const {
    std::string text;
    for (std::size_t i = 0; i < SENSOR_ID_LENGTH && bytes_[SENSOR_ID + i] != 0; ++i)
        text.push_back(static_cast<char>(bytes_[SENSOR_ID + i]));
    return text;
}

std::uint16_t CalibrationImage::fixedSegmentCount() const {
    return le::readU16(bytes_.data(), FIXED_SEGMENT_COUNT_FIELD);
}

void CalibrationImage::setFixedSegmentCount(std::uint16_t count) {
    le::writeU16(bytes_.data(), FIXED_SEGMENT_COUNT_FIELD, count);
}

// The index counts from 0 and is used as given, so the caller keeps it within the table.
SegmentRecord CalibrationImage::fixedSegment(int index) const {
    return readSegment(bytes_.data(), FIXED_SEGMENTS + index * SEGMENT_RECORD_SIZE);
}

void CalibrationImage::setFixedSegment(int index, const SegmentRecord& record) {
    writeSegment(bytes_.data(), FIXED_SEGMENTS + index * SEGMENT_RECORD_SIZE, record);
}

std::uint16_t CalibrationImage::segmentCount() const {
    return le::readU16(bytes_.data(), SEGMENT_COUNT);
}

// Stores the count unchecked, even above MAX_SEGMENTS, and touches no records; segmentIndexFor
// limits it when reading.
void CalibrationImage::setSegmentCount(std::uint16_t count) {
    le::writeU16(bytes_.data(), SEGMENT_COUNT, count);
}

SegmentRecord CalibrationImage::segment(int index) const {
    return readSegment(bytes_.data(), SEGMENTS + index * SEGMENT_RECORD_SIZE);
}

// Does not change the segment count, which has to be set separately.
void CalibrationImage::setSegment(int index, const SegmentRecord& record) {
    writeSegment(bytes_.data(), SEGMENTS + index * SEGMENT_RECORD_SIZE, record);
}

float CalibrationImage::firstPointCapacitance() const {
    return le::readF32(bytes_.data(), FIRST_POINT_CAPACITANCE);
}

void CalibrationImage::setFirstPointCapacitance(float nanofarads) {
    le::writeF32(bytes_.data(), FIRST_POINT_CAPACITANCE, nanofarads);
}

float CalibrationImage::firstPointDewPoint() const {
    return le::readF32(bytes_.data(), FIRST_POINT_DEW_POINT);
}

void CalibrationImage::setFirstPointDewPoint(float degrees) {
    le::writeF32(bytes_.data(), FIRST_POINT_DEW_POINT, degrees);
}

// Finds the first segment whose bound lies above the value, which relies on the bounds rising.
// With bounds 10, 20 and 30, a value of 5 gives index 0, and 10 gives 1, because a bound belongs
// to the next segment.
int CalibrationImage::segmentIndexFor(float nanofarads) const {
    // A count read from a damaged transmitter may exceed the records there
    // are room for; only those records exist. An image that holds no count
    // (never built) is read as one segment, so the search stays inside it.
    const int count = std::clamp<int>(segmentCount(), 1, MAX_SEGMENTS);
    // The index is tested before the bound is read, so the search does not touch a record past the
    // count.
    int index = 0;
    while (index < count && nanofarads >= segment(index).bound) ++index;
    // A value at or above the last bound uses the last segment: with bounds 10, 20 and 30, a value
    // of 35 runs to 3 and returns 2.
    return index == count ? count - 1 : index;
}

}  // namespace kaldra
