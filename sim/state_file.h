#pragma once
// The simulated transmitter's memory on disk: 640 bytes, the identity record
// (128) then the calibration image (512), so a calibration written to the
// simulator survives a restart.

#include <cstdint>
#include <optional>
#include <string>

#include "sim/simulator_state.h"

namespace kaldra::sim {

// nullopt when the file does not exist. Throws std::runtime_error when it
// cannot be read or is not a regular file of exactly 640 bytes: it is not
// ours to overwrite.
std::optional<SimulatorState> readStateFile(const std::string& path);

// Writes a temporary file beside it, then renames it over the old one, so a
// crash never leaves half a transmitter. Throws std::runtime_error on failure.
void writeStateFile(const std::string& path, const SimulatorState& state);

// The stored state, or a new plausible transmitter (its sensor's spread in
// percent) written to the file.
SimulatorState loadOrCreateStateFile(const std::string& path, std::uint16_t deviceType,
                                     std::int32_t serialNumber, double spreadPercent = 0.0);

}  // namespace kaldra::sim
