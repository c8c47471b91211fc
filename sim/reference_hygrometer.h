#pragma once
// The reference hygrometer on a serial line of its own, seen from the
// instrument's side: it measures the chamber's dew point and reports it as a
// text line, "Tdp= -40.12 'C" ended by CR LF, at 9600 baud. Asked (query),
// it answers its command with one line; streaming, it sends a line every
// second of its own accord, whether anyone listens or not.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/line_peer.h"

namespace kaldra::sim {

enum class HygrometerProtocol { Query, Stream };

inline constexpr std::int64_t HYGROMETER_BAUD = 9600;
// A streaming instrument's pace, in real time whatever the chamber's.
inline constexpr std::int64_t HYGROMETER_STREAM_INTERVAL_US = 1'000'000;
inline constexpr const char* DEFAULT_HYGROMETER_COMMAND = "SEND\r";

// The line reporting a dew point: two decimals with a decimal point
// whatever the locale, a minus sign only below zero.
std::string hygrometerLine(double dewPointC);

class ReferenceHygrometer : public LinePeer {
public:
    // What the instrument measures at a moment of the line's clock, in degC.
    using Reading = std::function<double(std::int64_t nowUs)>;

    ReferenceHygrometer(Reading reading, HygrometerProtocol protocol,
                        std::string command = DEFAULT_HYGROMETER_COMMAND);

    // Query: the command answered with a reading taken as its last byte
    // arrives. Bytes that cannot be the command are ignored up to the next
    // CR or LF. Streaming: everything received is ignored.
    std::vector<std::uint8_t> receive(std::uint8_t byte, std::int64_t nowUs) override;
    ReplyPacing replyPacing() const override { return {0, 0, HYGROMETER_BAUD}; }
    // Streaming: line k starts at k seconds, its reading taken then, its
    // bytes paced like the line.
    std::optional<UnpromptedByte> unpromptedAfter(std::int64_t afterUs) const override;

    // Commands answered.
    std::size_t answeredCount() const { return answered_; }

private:
    Reading reading_;
    HygrometerProtocol protocol_;
    std::string command_;
    // What has come of the command so far.
    std::string heard_;
    // Something else came: waiting for the end of its line.
    bool skippingLine_ = false;
    std::size_t answered_ = 0;
};

}  // namespace kaldra::sim
