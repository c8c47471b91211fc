#pragma once
// The state the window's handlers share for the whole run.

#include <cstdint>

#include "transmitter/transmitter_command.h"

namespace kaldra {

struct ApplicationState {
    bool portOpen = false;
    bool transmitterLinked = false;
    bool measuring = false;
    bool writing = false;
    // The axis range may have changed: the next plot starts on an empty picture.
    bool graphRescale = false;
    // Pause after each command byte sent to the transmitter; fixed in the
    // command table.
    static constexpr int commandDelayMs = COMMAND_DELAY_MS;
    // Recorded in every calibration written; set by the login.
    std::uint16_t laboratoryNumber = 0;
};

}  // namespace kaldra
