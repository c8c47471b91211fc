/*
 * Keeps a SimulatorState in a file as raw bytes, the identity at 0 to 127 and the image at 128 to
 * 639, with no header or checksum, so the size is the one test of the contents. Reading tells a
 * missing file (nullopt) from an unusable one (an exception), and loadOrCreateStateFile() relies
 * on that: it creates a file only when there is none. Writing goes through a temporary file that
 * takes the old one's place by a rename.
 */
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

// Reads errno, so it has to be called before anything else can change it.
std::runtime_error fileError(const std::string& what, const std::string& path) {
    return std::runtime_error(what + " " + path + ": " + std::strerror(errno));
}

std::runtime_error wrongSize(const std::string& path, std::uintmax_t size) {
    return std::runtime_error(path + " is not a simulator state file (" + std::to_string(size) +
                              " bytes, expected " + std::to_string(SimulatorState::SIZE) + ")");
}

}  // namespace

// Only a regular file of exactly the state's size is read: a device such as
// /dev/zero would never end, a FIFO would block, and either is not ours to
// overwrite later.
std::optional<SimulatorState> readStateFile(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // Tested before error, because a missing file can set error as well.
    if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
    if (error) throw std::runtime_error("cannot read " + path + ": " + error.message());
    if (!std::filesystem::is_regular_file(status))
        throw std::runtime_error(path + " is not a regular file, so not a simulator state file");
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) throw std::runtime_error("cannot read " + path + ": " + error.message());
    if (size != SimulatorState::SIZE) throw wrongSize(path, size);

    std::ifstream in(path, std::ios::binary);
    if (!in) throw fileError("cannot read", path);
    // One byte more than the state, in case the file grew since it was sized.
    std::vector<char> bytes(SimulatorState::SIZE + 1);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file of the right size ends before the 641 bytes asked for, which sets eofbit and failbit;
    // only badbit means a read error here.
    if (in.bad()) throw fileError("cannot read", path);
    if (static_cast<std::size_t>(in.gcount()) != SimulatorState::SIZE)
        throw wrongSize(path, static_cast<std::uintmax_t>(in.gcount()));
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

    // Beside the target, so that the rename does not have to cross file systems.
    const std::string temporary = path + ".tmp";
    std::error_code ignored;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Tested after close(), since buffered bytes may fail only when flushed; a failed open
        // ends up here too.
        if (!out) {
            // Built before the removal, which may change errno.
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

// Device type, serial number and spread count only for a new transmitter; a stored one comes back
// as it is.
SimulatorState loadOrCreateStateFile(const std::string& path, std::uint16_t deviceType,
                                     std::int32_t serialNumber, double spreadPercent) {
    if (std::optional<SimulatorState> stored = readStateFile(path)) return *stored;
    SimulatorState fresh = makePlausibleTransmitter(deviceType, serialNumber, spreadPercent);
    writeStateFile(path, fresh);
    return fresh;
}

}  // namespace kaldra::sim
