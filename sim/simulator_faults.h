#pragma once
// Named ways a simulated Interface or transmitter misbehaves, to show how the
// program copes with a broken line or device.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kaldra::sim {

struct SimulatorFaults {
    // Nothing is answered at all: no handshake, no command.
    bool noReply = false;
    // The Interface ignores its handshake; transmitter commands still work.
    bool noInterface = false;
    // The Interface answers "?" correctly but "#" with a wrong character.
    bool badHandshake = false;
    // Every reply is cut to this many bytes.
    std::optional<std::size_t> shortReply;
    // One byte of every image sent back differs from the stored image.
    bool corruptReadback = false;
    // The identity sent back carries a device type no program knows.
    bool unknownType = false;
    // The line sends a byte every 5 ms, forever, whatever it receives (a
    // broken adapter, a floating line); replies still go out between them.
    bool chatter = false;
};

struct FaultDescription {
    const char* name;  // as given on the command line
    const char* help;
};

inline constexpr FaultDescription FAULT_DESCRIPTIONS[] = {
    {"no-reply", "answer nothing at all, neither the handshake nor any command"},
    {"no-interface", "ignore the Interface handshake (\"?\" and \"#\"); commands still answered"},
    {"bad-handshake", "answer \"?\" with \"$\" but \"#\" with \"!\" instead of \"@\""},
    {"short-reply=N", "cut every reply to its first N bytes"},
    {"corrupt-readback", "change one byte of every calibration image sent back"},
    {"unknown-type", "send the identity with device type 13026"},
    {"chatter", "send a byte every 5 ms, forever, whatever is received"},
};

// Adds one named fault; throws std::invalid_argument for an unknown name or
// a bad count.
void addFault(SimulatorFaults& faults, const std::string& faultText);

}  // namespace kaldra::sim
