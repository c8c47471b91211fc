#pragma once
// The command line of kaldra-sim.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/chamber.h"
#include "sim/chamber_readings.h"
#include "sim/plausible_transmitter.h"
#include "sim/reference_hygrometer.h"
#include "sim/simulator_faults.h"
#include "sim/transmitter_pacing.h"

namespace kaldra::sim {

// One transmitter of a station, as a --transmitter gives it, with its
// defaults filled in.
struct StationTransmitter {
    // Where it keeps its memory; nothing: in memory.
    std::optional<std::string> statePath;
    std::int32_t serialNumber = DEFAULT_SERIAL_NUMBER;
    // What its stored calibration reads above the chamber.
    double biasC = DEFAULT_TRANSMITTER_BIAS_C;
    // Its sensor's capacitance off the nominal sensor's, in percent.
    double spreadPercent = 0.0;
    std::optional<std::string> linkPath;

    bool operator==(const StationTransmitter&) const = default;
};

struct SimOptions {
    std::optional<std::string> statePath;
    // The second transmitter, plugged in instead of the first on SIGUSR1.
    std::optional<std::string> swapStatePath;
    std::optional<std::string> linkPath;
    std::uint16_t deviceType = DEFAULT_DEVICE_TYPE;
    std::int32_t serialNumber = DEFAULT_SERIAL_NUMBER;
    SimulatorFaults faults;
    TransmitterPacing pacing;
    // The chamber's schedule file; the transmitter's sensor follows the
    // chamber instead of the drifting process gas.
    std::optional<std::string> chamberPath;
    double chamberLagMinutes = DEFAULT_CHAMBER_LAG_MINUTES;
    // Time scale, the transmitter's bias and the noise's seed.
    ChamberReadingSettings readings;
    // Where the reference hygrometer's terminal is linked.
    std::optional<std::string> referencePath;
    HygrometerProtocol referenceProtocol = HygrometerProtocol::Query;
    std::string referenceCommand = DEFAULT_HYGROMETER_COMMAND;
    // A station's transmitters, each on a terminal of its own, in the order
    // given. Empty: the single transmitter of --state, --serial and --link.
    std::vector<StationTransmitter> transmitters;
    // Where the humidity generator's terminal is linked; it drives the
    // chamber instead of a schedule.
    std::optional<std::string> generatorPath;
    bool help = false;
};

// The arguments after the program name. Throws std::invalid_argument with a
// message for the operator.
SimOptions parseSimOptions(const std::vector<std::string>& arguments);

std::string simUsage();

// An option's text with the escapes \r, \n, \t and \\ turned into their
// characters. Throws std::invalid_argument for any other backslash.
std::string unescapedText(const std::string& option, const std::string& text);

}  // namespace kaldra::sim
