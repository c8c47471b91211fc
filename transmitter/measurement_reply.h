/*
 * Keeps the reply as raw bytes and decodes just the capacitance, a signed 32-bit value in bytes 8
 * to 11; a default-constructed reply reads as 0 pF.
 */
#pragma once
// The transmitter's 18-byte answer to a Measure command.

#include <array>
#include <cstddef>
#include <cstdint>

#include "transmitter/byte_order.h"

namespace kaldra {

class MeasurementReply {
public:
    static constexpr std::size_t SIZE = 18;
    static constexpr std::size_t CAPACITANCE_PF = 8;  // i32, picofarads

    using Bytes = std::array<std::uint8_t, SIZE>;

    MeasurementReply() { bytes_.fill(0); }
    explicit MeasurementReply(const Bytes& bytes) : bytes_(bytes) {}

    const Bytes& bytes() const { return bytes_; }
    Bytes& bytes() { return bytes_; }

    // 12500 here is 12.5 nF, the unit the calibration image works in.
    std::int32_t capacitancePf() const { return le::readI32(bytes_.data(), CAPACITANCE_PF); }
    void setCapacitancePf(std::int32_t pf) { le::writeI32(bytes_.data(), CAPACITANCE_PF, pf); }

private:
    Bytes bytes_;
};

}  // namespace kaldra
