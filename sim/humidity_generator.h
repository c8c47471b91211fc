#pragma once
// The humidity generator that drives the chamber, seen from the instrument's
// side of its serial line: it takes a dew-point set point and reports the
// dew point of the gas it puts out, which the chamber follows. Commands are
// ASCII lines ended by CR, LF or CR LF; each is answered with one line ended
// by CR LF:
//
//   DPSET -20.00   the set point in degC, -100 to 100   OK (or ERR)
//   DP?            the output's dew point now            DP=-19.87
//   SP?            the set point                         SP=-20.00
//
// and ERR for anything else. The output's dew point is the chamber's own,
// without noise: the generator measures what it makes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/chamber_readings.h"
#include "sim/line_peer.h"

namespace kaldra::sim {

inline constexpr std::int64_t GENERATOR_BAUD = 9600;

class HumidityGenerator : public LinePeer {
public:
    // The generator's set points go to the chamber of these readings, which
    // the instruments read from other threads.
    explicit HumidityGenerator(ChamberReadings& chamber) : chamber_(chamber) {}

    // The answer to one command line, without line ends, as it arrives at
    // nowUs (a set point takes effect then).
    std::string answer(std::string_view command, std::int64_t nowUs);

    // Bytes gather into a line; its end gets the answer, CR LF included. An
    // empty line (the LF of a CR LF) is no command and gets none.
    std::vector<std::uint8_t> receive(std::uint8_t byte, std::int64_t nowUs) override;
    ReplyPacing replyPacing() const override { return {0, 0, GENERATOR_BAUD}; }

    // Command lines answered on the line, ERR included.
    std::size_t answeredCount() const { return answered_; }

private:
    ChamberReadings& chamber_;
    std::string line_;
    // The line grew longer than any command: it is answered ERR at its end.
    bool overlong_ = false;
    std::size_t answered_ = 0;
};

}  // namespace kaldra::sim
