#include "sim/state_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "sim/plausible_transmitter.h"

namespace kaldra::sim {

namespace {

constexpr std::size_t IDENTITY_OFFSET = 0;
constexpr std::size_t IMAGE_OFFSET = IdentityRecord::SIZE;

std::runtime_error fileError(const std::string& what, const std::string& path) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

std::optional<SimulatorState> readStateFile(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw fileError("cannot read", path);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    if (bytes.size() != SimulatorState::SIZE)
        throw std::runtime_error(path + " is not a simulator state file (" +
                                 std::to_string(bytes.size()) + " bytes, expected " +
                                 std::to_string(SimulatorState::SIZE) + ")");
    SimulatorState state;
    std::copy_n(bytes.begin() + IDENTITY_OFFSET, IdentityRecord::SIZE,
                state.identity.bytes().begin());
    std::copy_n(bytes.begin() + IMAGE_OFFSET, CalibrationImage::SIZE, state.image.bytes().begin());
    return state;
}

void writeStateFile(const std::string& path, const SimulatorState& state) {
    std::array<char, SimulatorState::SIZE> bytes{};
    std::copy(state.identity.bytes().begin(), state.identity.bytes().end(),
              bytes.begin() + IDENTITY_OFFSET);
    std::copy(state.image.bytes().begin(), state.image.bytes().end(), bytes.begin() + IMAGE_OFFSET);

    const std::string temporary = path + ".tmp";
    std::error_code ignored;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            const auto error = fileError("cannot write", temporary);
            std::filesystem::remove(temporary, ignored);
            throw error;
        }
    }
    std::error_code renameError;
    std::filesystem::rename(temporary, path, renameError);
    if (renameError) {
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("cannot replace " + path + ": " + renameError.message());
    }
}

SimulatorState loadOrCreateStateFile(const std::string& path, std::uint16_t deviceType,
                                     std::int32_t serialNumber) {
    if (std::optional<SimulatorState> stored = readStateFile(path)) return *stored;
    SimulatorState fresh = makePlausibleTransmitter(deviceType, serialNumber);
    writeStateFile(path, fresh);
    return fresh;
}

}  // namespace kaldra::sim
