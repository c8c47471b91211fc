#pragma once
// The command line of kaldra-sim.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/plausible_transmitter.h"
#include "sim/simulator_faults.h"
#include "sim/transmitter_pacing.h"

namespace kaldra::sim {

struct SimOptions {
    std::optional<std::string> statePath;
    // The second transmitter, plugged in instead of the first on SIGUSR1.
    std::optional<std::string> swapStatePath;
    std::optional<std::string> linkPath;
    std::uint16_t deviceType = DEFAULT_DEVICE_TYPE;
    std::int32_t serialNumber = DEFAULT_SERIAL_NUMBER;
    SimulatorFaults faults;
    TransmitterPacing pacing;
    bool help = false;
};

// The arguments after the program name. Throws std::invalid_argument with a
// message for the operator.
SimOptions parseSimOptions(const std::vector<std::string>& arguments);

std::string simUsage();

}  // namespace kaldra::sim
