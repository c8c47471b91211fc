#pragma once
// Time on a 2400-baud line: ten bits a byte (start, eight data, stop), so a
// byte takes 4.1667 ms. Computed from the byte count so long replies do not
// drift by rounding each byte.

#include <cstddef>
#include <cstdint>

namespace kaldra::sim {

inline constexpr std::int64_t LINE_BAUD = 2400;
inline constexpr std::int64_t BITS_PER_BYTE = 10;

// Microseconds a run of byteCount bytes occupies the line, rounded to the nearest.
constexpr std::int64_t lineTimeUs(std::size_t byteCount) {
    const std::int64_t bits = static_cast<std::int64_t>(byteCount) * BITS_PER_BYTE * 1'000'000;
    return (bits + LINE_BAUD / 2) / LINE_BAUD;
}

}  // namespace kaldra::sim
