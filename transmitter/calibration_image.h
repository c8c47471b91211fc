#pragma once
// The transmitter's 512-byte calibration memory, held byte for byte.
//
// The image is kept as raw bytes with typed accessors at fixed offsets, so
// bytes the program does not interpret (sensor ID bytes 6 to 11, the reserved
// tail) travel exactly as the transmitter sent them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kaldra {

// One quadratic piece: output = a*x^2 + b*x + c for inputs up to `bound`.
struct SegmentRecord {
    float bound = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;

    bool operator==(const SegmentRecord&) const = default;
};

// Records fixed by the transmitter's firmware, written verbatim into every
// image we build. Given as bit patterns so the values are exact.
extern const std::array<SegmentRecord, 10> FIXED_SEGMENT_TABLE;

class CalibrationImage {
public:
    static constexpr std::size_t SIZE = 512;
    static constexpr std::size_t SEGMENT_RECORD_SIZE = 16;
    static constexpr int FIXED_SEGMENT_COUNT = 10;
    static constexpr int MAX_SEGMENTS = 20;
    static constexpr std::size_t SENSOR_ID_LENGTH = 12;

    // Byte offsets of the fields.
    static constexpr std::size_t SENSOR_ID = 0;
    static constexpr std::size_t FIXED_SEGMENT_COUNT_FIELD = 12;
    static constexpr std::size_t FIXED_SEGMENTS = 14;
    static constexpr std::size_t SEGMENT_COUNT = 174;
    static constexpr std::size_t SEGMENTS = 176;
    static constexpr std::size_t FIRST_POINT_CAPACITANCE = 496;
    static constexpr std::size_t FIRST_POINT_DEW_POINT = 500;
    static constexpr std::size_t RESERVED_TAIL = 504;

    using Bytes = std::array<std::uint8_t, SIZE>;

    CalibrationImage() { bytes_.fill(0); }
    explicit CalibrationImage(const Bytes& bytes) : bytes_(bytes) {}

    const Bytes& bytes() const { return bytes_; }
    Bytes& bytes() { return bytes_; }

    // The 12 sensor ID bytes as text, ending before the first zero byte.
    std::string sensorIdText() const;
    std::uint8_t sensorIdByte(std::size_t index) const { return bytes_[SENSOR_ID + index]; }
    void setSensorIdByte(std::size_t index, std::uint8_t value) {
        bytes_[SENSOR_ID + index] = value;
    }

    std::uint16_t fixedSegmentCount() const;
    void setFixedSegmentCount(std::uint16_t count);
    SegmentRecord fixedSegment(int index) const;
    void setFixedSegment(int index, const SegmentRecord& record);

    std::uint16_t segmentCount() const;
    void setSegmentCount(std::uint16_t count);
    // index 0 .. MAX_SEGMENTS-1
    SegmentRecord segment(int index) const;
    void setSegment(int index, const SegmentRecord& record);

    float firstPointCapacitance() const;  // nF
    void setFirstPointCapacitance(float nanofarads);
    float firstPointDewPoint() const;  // degrees C
    void setFirstPointDewPoint(float degrees);

    // Index of the segment that models capacitance x (nF), as the transmitter
    // and the graph choose it: step past every segment in use while x is at
    // or above its bound, and stay on the last one in use. So a capacitance on
    // a bound belongs to the next segment, one below the first bound to
    // segment 0. A count above MAX_SEGMENTS counts as MAX_SEGMENTS, a count of
    // 0 as 1; a capacitance that is no number gets segment 0.
    int segmentIndexFor(float nanofarads) const;

    bool operator==(const CalibrationImage&) const = default;

private:
    Bytes bytes_;
};

}  // namespace kaldra
