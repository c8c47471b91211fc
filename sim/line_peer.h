#pragma once
// Whatever sits on the far end of a serial line: it takes the bytes the PC
// sends, one at a time, and answers with bytes of its own. The drivers
// (in-process port, pseudo-terminal server) pace the answer onto the line.

#include <cstdint>
#include <vector>

namespace kaldra::sim {

// How a reply goes onto the line: after a silence, and no faster than the
// line allows (byteUs 0: at the line's own pace).
struct ReplyPacing {
    std::int64_t delayUs = 0;
    std::int64_t byteUs = 0;
};

class LinePeer {
public:
    virtual ~LinePeer() = default;
    // A byte from the PC arrives at nowUs (microseconds on the driver's
    // clock). Returns the bytes sent back, in order; empty for none.
    virtual std::vector<std::uint8_t> receive(std::uint8_t byte, std::int64_t nowUs) = 0;
    // The pacing of the reply receive() has just returned.
    virtual ReplyPacing replyPacing() const { return {}; }
};

}  // namespace kaldra::sim
