/*
 * Keeps the record as one raw byte array and reads or writes each field in place through the le
 * helpers at fixed offsets. Bytes without an accessor therefore stay as they were received and go
 * back out unchanged with the writable half. An exchange fills the whole record through the
 * mutable bytes(), and equality compares all 128 bytes.
 */
#pragma once
// The transmitter's 128-byte identity record. Bytes 0 to 63 are the half the
// program writes back; 64 to 127 are only ever read.

#include <array>
#include <cstddef>
#include <cstdint>

#include "transmitter/byte_order.h"

namespace kaldra {

class IdentityRecord {
public:
    static constexpr std::size_t SIZE = 128;
    static constexpr std::size_t WRITABLE_SIZE = 64;

    static constexpr std::size_t LAST_CALIBRATION_LABORATORY = 40;  // u16
    // Takes bytes 42 to 49, which is not a multiple of 8, so it is reached by byte offset and not
    // through a double pointer.
    static constexpr std::size_t LAST_CALIBRATION_DATE = 42;        // f64, days since 1899-12-30
    static constexpr std::size_t DEVICE_TYPE = 64;                  // u16
    static constexpr std::size_t SERIAL_NUMBER = 66;                // i32

    using Bytes = std::array<std::uint8_t, SIZE>;

    IdentityRecord() { bytes_.fill(0); }
    explicit IdentityRecord(const Bytes& bytes) : bytes_(bytes) {}

    const Bytes& bytes() const { return bytes_; }
    Bytes& bytes() { return bytes_; }

    std::uint16_t lastCalibrationLaboratory() const {
        return le::readU16(bytes_.data(), LAST_CALIBRATION_LABORATORY);
    }
    void setLastCalibrationLaboratory(std::uint16_t lab) {
        le::writeU16(bytes_.data(), LAST_CALIBRATION_LABORATORY, lab);
    }
    double lastCalibrationDate() const { return le::readF64(bytes_.data(), LAST_CALIBRATION_DATE); }
    void setLastCalibrationDate(double dayCount) {
        le::writeF64(bytes_.data(), LAST_CALIBRATION_DATE, dayCount);
    }
    std::uint16_t deviceType() const { return le::readU16(bytes_.data(), DEVICE_TYPE); }
    // Lies beyond WRITABLE_SIZE, as the serial number does: setting it changes this copy and is
    // not sent by writeCalibration.
    void setDeviceType(std::uint16_t type) { le::writeU16(bytes_.data(), DEVICE_TYPE, type); }
    std::int32_t serialNumber() const { return le::readI32(bytes_.data(), SERIAL_NUMBER); }
    void setSerialNumber(std::int32_t serial) {
        le::writeI32(bytes_.data(), SERIAL_NUMBER, serial);
    }

    bool operator==(const IdentityRecord&) const = default;

private:
    Bytes bytes_;
};

}  // namespace kaldra
