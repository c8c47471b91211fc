/*
 * Builds the hygrometer's text line and hands it out in one of two ways. receive() matches
 * incoming bytes against the command and returns the whole line at once, leaving the pacing to its
 * caller; unpromptedAfter() works out from the time alone which byte comes next, and changes
 * nothing.
 */
#include "sim/reference_hygrometer.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "sim/decimal_number.h"
#include "sim/line_timing.h"

namespace kaldra::sim {

namespace {

constexpr int DECIMALS = 2;

bool endsLine(std::uint8_t byte) {
    return byte == '\r' || byte == '\n';
}

}  // namespace

std::string hygrometerLine(double dewPointC) {
    return "Tdp= " + decimalText(dewPointC, DECIMALS) + " 'C\r\n";
}

ReferenceHygrometer::ReferenceHygrometer(Reading reading, HygrometerProtocol protocol,
                                         std::string command)
    : reading_(std::move(reading)), protocol_(protocol), command_(std::move(command)) {
    if (protocol_ == HygrometerProtocol::Query && command_.empty())
        throw std::invalid_argument("a queried instrument needs a command");
}

std::vector<std::uint8_t> ReferenceHygrometer::receive(std::uint8_t byte, std::int64_t nowUs) {
    if (protocol_ == HygrometerProtocol::Stream) return {};
    if (skippingLine_) {
        skippingLine_ = !endsLine(byte);
        return {};
    }
    heard_.push_back(static_cast<char>(byte));
    if (heard_ == command_) {
        heard_.clear();
        ++answered_;
        const std::string line = hygrometerLine(reading_(nowUs));
        return {line.begin(), line.end()};
    }
    if (command_.starts_with(heard_)) return {};
    heard_.clear();
    // With "SEND\r", the X of "SEX" starts skipping up to the next CR or LF. A stray LF ends its
    // own line at once, so a command right after it is answered.
    skippingLine_ = !endsLine(byte);
    return {};
}

std::optional<UnpromptedByte> ReferenceHygrometer::unpromptedAfter(std::int64_t afterUs) const {
    if (protocol_ != HygrometerProtocol::Stream) return std::nullopt;
    // The line under way at afterUs may still have bytes to come; if not,
    // the next line's first byte is the answer.
    for (std::int64_t line = std::max<std::int64_t>(0, afterUs / HYGROMETER_STREAM_INTERVAL_US);;
         ++line) {
        // The line is built anew for each byte asked for, so the reading must give the same value
        // for the same moment, or the text would change halfway through.
        const std::int64_t startUs = line * HYGROMETER_STREAM_INTERVAL_US;
        const std::string text = hygrometerLine(reading_(startUs));
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::int64_t arrivalUs = startUs + lineTimeUs(i + 1, HYGROMETER_BAUD);
            if (arrivalUs > afterUs)
                return UnpromptedByte{arrivalUs, static_cast<std::uint8_t>(text[i])};
        }
    }
}

}  // namespace kaldra::sim
