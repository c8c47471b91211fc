#pragma once
// What a transmitter keeps between power-ups: its identity record and its
// calibration image.

#include <cstddef>

#include "transmitter/calibration_image.h"
#include "transmitter/identity_record.h"

namespace kaldra::sim {

struct SimulatorState {
    static constexpr std::size_t SIZE = IdentityRecord::SIZE + CalibrationImage::SIZE;

    IdentityRecord identity;
    CalibrationImage image;

    bool operator==(const SimulatorState&) const = default;
};

}  // namespace kaldra::sim
