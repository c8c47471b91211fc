#pragma once
// Time on a serial line: ten bits a byte (start, eight data, stop), so a
// byte takes 4.1667 ms on the Interface's 2400-baud line. Computed from the
// byte count so long replies do not drift by rounding each byte.

#include <cstddef>
#include <algorithm>
#include <cstdint>

#include "sim/line_peer.h"

namespace kaldra::sim {

inline constexpr std::int64_t BITS_PER_BYTE = 10;

// Microseconds a run of byteCount bytes occupies the line, rounded to the nearest.
constexpr std::int64_t lineTimeUs(std::size_t byteCount, std::int64_t baud = LINE_BAUD) {
    const std::int64_t bits = static_cast<std::int64_t>(byteCount) * BITS_PER_BYTE * 1'000'000;
    return (bits + baud / 2) / baud;
}

// When byte `index` (from 0) of a reply has wholly arrived, counted from the
// moment the reply starts: after the pacing's silence, at the line's pace or
// the pacing's, whichever is slower.
constexpr std::int64_t replyByteArrivalUs(std::size_t index, const ReplyPacing& pacing) {
    const std::int64_t paced = static_cast<std::int64_t>(index + 1) * pacing.byteUs;
    return pacing.delayUs + std::max(lineTimeUs(index + 1, pacing.baud), paced);
}

}  // namespace kaldra::sim
