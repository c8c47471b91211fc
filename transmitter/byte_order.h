#pragma once
// Little-endian field access at fixed offsets of a byte block. Every record
// the transmitter exchanges is little-endian; these helpers are the only place
// where bytes become numbers and back, so no record relies on the host's
// layout or on packed structs.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kaldra::le {

inline std::uint16_t readU16(const std::uint8_t* block, std::size_t offset) {
    return static_cast<std::uint16_t>(block[offset] | (block[offset + 1] << 8));
}

inline void writeU16(std::uint8_t* block, std::size_t offset, std::uint16_t value) {
    block[offset] = static_cast<std::uint8_t>(value & 0xFF);
    block[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint32_t readU32(const std::uint8_t* block, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | block[offset + i];
    return value;
}

inline void writeU32(std::uint8_t* block, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint64_t readU64(const std::uint8_t* block, std::size_t offset) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | block[offset + i];
    return value;
}

inline void writeU64(std::uint8_t* block, std::size_t offset, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::int32_t readI32(const std::uint8_t* block, std::size_t offset) {
    return std::bit_cast<std::int32_t>(readU32(block, offset));
}

inline void writeI32(std::uint8_t* block, std::size_t offset, std::int32_t value) {
    writeU32(block, offset, std::bit_cast<std::uint32_t>(value));
}

inline float readF32(const std::uint8_t* block, std::size_t offset) {
    return std::bit_cast<float>(readU32(block, offset));
}

inline void writeF32(std::uint8_t* block, std::size_t offset, float value) {
    writeU32(block, offset, std::bit_cast<std::uint32_t>(value));
}

inline double readF64(const std::uint8_t* block, std::size_t offset) {
    return std::bit_cast<double>(readU64(block, offset));
}

inline void writeF64(std::uint8_t* block, std::size_t offset, double value) {
    writeU64(block, offset, std::bit_cast<std::uint64_t>(value));
}

}  // namespace kaldra::le
