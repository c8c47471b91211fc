#pragma once
// Whatever sits on the far end of a serial line: it takes the bytes the PC
// sends, one at a time, and answers with bytes of its own. The drivers
// (in-process port, pseudo-terminal server) pace the answer onto the line.

#include <cstdint>
#include <optional>
#include <vector>

namespace kaldra::sim {

// The Interface's line to the PC.
inline constexpr std::int64_t LINE_BAUD = 2400;

// How a reply goes onto the line: after a silence, and no faster than the
// line allows (byteUs 0: at the line's own pace).
struct ReplyPacing {
    std::int64_t delayUs = 0;
    std::int64_t byteUs = 0;
    // The line's speed, for a peer on a line of its own.
    std::int64_t baud = LINE_BAUD;
};

// A byte the peer sends of its own accord, and when it has wholly arrived.
struct UnpromptedByte {
    std::int64_t timeUs;
    std::uint8_t value;
};

class LinePeer {
public:
    virtual ~LinePeer() = default;
    // A byte from the PC arrives at nowUs (microseconds on the driver's
    // clock). Returns the bytes sent back, in order; empty for none.
    virtual std::vector<std::uint8_t> receive(std::uint8_t byte, std::int64_t nowUs) = 0;
    // The pacing of the reply receive() has just returned.
    virtual ReplyPacing replyPacing() const { return {}; }
    // The first byte the peer sends unasked after afterUs, if any; the
    // drivers ask again from that byte's moment on. None by default.
    virtual std::optional<UnpromptedByte> unpromptedAfter(std::int64_t /*afterUs*/) const {
        return std::nullopt;
    }
};

}  // namespace kaldra::sim
