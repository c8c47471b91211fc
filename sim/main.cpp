// kaldra-sim: the Interface and a transmitter on a pseudo-terminal, so the
// program can be run and tested without hardware.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "sim/plausible_transmitter.h"
#include "sim/pty_server.h"
#include "sim/sim_options.h"
#include "sim/state_file.h"
#include "sim/transmitter_simulator.h"

namespace {

namespace fs = std::filesystem;
using namespace kaldra::sim;

volatile std::sig_atomic_t stopRequested = 0;

// Bytes written to the terminal reach the simulator when the system next runs
// it, which on a busy machine can be tens of milliseconds late.
constexpr std::int64_t PTY_LATENESS_US = 250'000;

void requestStop(int) {
    stopRequested = 1;
}

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the serving loop's poll must return to see the flag.
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// The symbolic link to the terminal, removed again when it goes out of scope.
class TerminalLink {
public:
    TerminalLink(const std::string& linkPath, const std::string& target) : path_(linkPath) {
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(path_, error))) fs::remove(path_, error);
        fs::create_symlink(target, path_);
        target_ = target;
    }
    ~TerminalLink() {
        std::error_code error;
        // Only our own link: another simulator may have taken the name since.
        if (fs::read_symlink(path_, error) == target_) fs::remove(path_, error);
    }
    TerminalLink(const TerminalLink&) = delete;
    TerminalLink& operator=(const TerminalLink&) = delete;

private:
    fs::path path_;
    fs::path target_;
};

SimulatorState initialState(const SimOptions& options) {
    if (options.statePath)
        return loadOrCreateStateFile(*options.statePath, options.deviceType, options.serialNumber);
    return makePlausibleTransmitter(options.deviceType, options.serialNumber);
}

void reportCounters(const TransmitterSimulator& simulator) {
    std::cerr << "kaldra-sim: received " << simulator.received().size() << " bytes, sent "
              << simulator.sentByteCount() << " bytes, write blocks stored "
              << simulator.completedWriteCount() << ", abandoned "
              << simulator.abandonedWriteCount() << ", pacing violations "
              << simulator.pacingViolationCount() << std::endl;
}

int run(const SimOptions& options) {
    TransmitterSimulator simulator(initialState(options), options.faults, options.pacing);
    simulator.setArrivalLatenessUs(PTY_LATENESS_US);
    const std::optional<std::string> statePath = options.statePath;
    // Called after every stored byte; the counters are reported once a block
    // is complete.
    simulator.setStoredHandler([&simulator, statePath,
                                reportedWrites = std::size_t{0}](const SimulatorState& state) mutable {
        if (simulator.completedWriteCount() != reportedWrites) {
            reportedWrites = simulator.completedWriteCount();
            reportCounters(simulator);
        }
        if (!statePath) return;
        try {
            writeStateFile(*statePath, state);
        } catch (const std::exception& error) {
            std::cerr << "kaldra-sim: " << error.what() << std::endl;
        }
    });

    installStopHandlers();
    PtyServer server;
    server.open();
    std::optional<TerminalLink> link;
    if (options.linkPath) link.emplace(*options.linkPath, server.terminalPath());

    std::cout << "PTY " << server.terminalPath() << std::endl;
    std::cerr << "kaldra-sim: serving on " << server.terminalPath() << std::endl;
    server.serve(simulator, stopRequested);
    reportCounters(simulator);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    try {
        options = parseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& error) {
        std::cerr << "kaldra-sim: " << error.what() << "\n\n" << simUsage();
        return 2;
    }
    if (options.help) {
        std::cout << simUsage();
        return 0;
    }
    try {
        return run(options);
    } catch (const std::exception& error) {
        std::cerr << "kaldra-sim: " << error.what() << std::endl;
        return 1;
    }
}
