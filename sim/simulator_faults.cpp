/*
 * Turns one fault text, a bare name or short-reply=N, into a field of SimulatorFaults; calls add
 * up on the same struct, and a text that is refused leaves it unchanged.
 */
#include "sim/simulator_faults.h"

#include <charconv>
#include <stdexcept>

namespace kaldra::sim {

namespace {

// The whole text has to be a number: "12x" stops early and "-1" does not parse as unsigned, so
// both are refused, while "0" passes.
std::size_t parseCount(const std::string& faultText, const std::string& text) {
    std::size_t count = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    if (text.empty() || error != std::errc() || stop != end)
        throw std::invalid_argument("fault " + faultText + ": N must be a byte count");
    return count;
}

}  // namespace

void addFault(SimulatorFaults& faults, const std::string& faultText) {
    const auto equals = faultText.find('=');
    const std::string name = faultText.substr(0, equals);
    if (name == "short-reply") {
        if (equals == std::string::npos)
            throw std::invalid_argument("fault short-reply needs a count: short-reply=N");
        faults.shortReply = parseCount(faultText, faultText.substr(equals + 1));
        return;
    }
    // Checked before the name is looked up, so an unknown name with a value gets this message too.
    if (equals != std::string::npos)
        throw std::invalid_argument("fault " + name + " takes no value");
    if (name == "no-reply")
        faults.noReply = true;
    else if (name == "no-interface")
        faults.noInterface = true;
    else if (name == "bad-handshake")
        faults.badHandshake = true;
    else if (name == "corrupt-readback")
        faults.corruptReadback = true;
    else if (name == "unknown-type")
        faults.unknownType = true;
    else if (name == "chatter")
        faults.chatter = true;
    else
        throw std::invalid_argument("unknown fault: " + faultText);
}

}  // namespace kaldra::sim
