#pragma once
// The state the window's handlers share for the whole run.

#include <cstdint>

namespace kaldra {

struct ApplicationState {
    bool portOpen = false;
    bool transmitterLinked = false;
    bool measuring = false;
    bool writing = false;
    // The axis range may have changed: the next plot starts on an empty picture.
    bool graphRescale = false;
    // Pause after each command byte sent to the transmitter.
    static constexpr int commandDelayMs = 20;
    // Recorded in every calibration written; set by the login.
    std::uint16_t laboratoryNumber = 0;
};

}  // namespace kaldra
