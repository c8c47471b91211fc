// kaldra-sim: the Interface and a transmitter on a pseudo-terminal, so the
// program can be run and tested without hardware.

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/chamber.h"
#include "sim/chamber_readings.h"
#include "sim/plausible_transmitter.h"
#include "sim/pty_server.h"
#include "sim/reference_hygrometer.h"
#include "sim/sim_options.h"
#include "sim/state_file.h"
#include "sim/transmitter_simulator.h"
#include "sim/transmitter_swap.h"

namespace {

namespace fs = std::filesystem;
using namespace kaldra::sim;

// Set by a signal handler, read by both serving threads.
std::atomic<bool> stopRequested = false;
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");
// Counted, not flagged: two signals in quick succession are two swaps.
volatile std::sig_atomic_t swapsRequested = 0;

// Bytes written to the terminal reach the simulator when the system next runs
// it. On a busy machine that can be hundreds of milliseconds late: seen when
// several tests ran beside a build, and while the state file's replacement
// waited for the disk. A sender that does not pace at all is still caught
// within 50 bytes of a write block.
constexpr std::int64_t PTY_LATENESS_US = 1'000'000;

void requestStop(int) {
    stopRequested = true;
}

void requestSwap(int) {
    swapsRequested = swapsRequested + 1;
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the serving loop's poll must return to see the flags.
    action.sa_flags = 0;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    action.sa_handler = requestSwap;
    sigaction(SIGUSR1, &action, nullptr);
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

// One simulated transmitter and where it keeps its memory.
struct Transmitter {
    std::optional<std::string> statePath;
    // Names it in messages when there are two.
    std::string prefix;
    TransmitterSimulator simulator;

    Transmitter(const SimOptions& options, std::optional<std::string> path, std::string label,
                std::int32_t serialNumber)
        : statePath(std::move(path)),
          prefix(std::move(label)),
          simulator(statePath ? loadOrCreateStateFile(*statePath, options.deviceType, serialNumber)
                              : makePlausibleTransmitter(options.deviceType, serialNumber),
                    options.faults, options.pacing) {
        simulator.setArrivalLatenessUs(PTY_LATENESS_US);
    }
    // Its store handler refers to it where it is.
    Transmitter(const Transmitter&) = delete;
    Transmitter& operator=(const Transmitter&) = delete;
};

void reportCounters(const Transmitter& transmitter) {
    const TransmitterSimulator& simulator = transmitter.simulator;
    std::cerr << "kaldra-sim: " << transmitter.prefix << "received " << simulator.received().size()
              << " bytes, sent " << simulator.sentByteCount() << " bytes, write blocks stored "
              << simulator.completedWriteCount() << ", abandoned "
              << simulator.abandonedWriteCount() << ", pacing violations "
              << simulator.pacingViolationCount() << std::endl;
}

// Called after every stored byte: the memory goes to the transmitter's own
// file, and the counters are reported once a block is complete.
void keepState(Transmitter& transmitter) {
    transmitter.simulator.setStoredHandler(
        [&transmitter, reportedWrites = std::size_t{0}](const SimulatorState& state) mutable {
            if (transmitter.simulator.completedWriteCount() != reportedWrites) {
                reportedWrites = transmitter.simulator.completedWriteCount();
                reportCounters(transmitter);
            }
            if (!transmitter.statePath) return;
            try {
                writeStateFile(*transmitter.statePath, state);
            } catch (const std::exception& error) {
                std::cerr << "kaldra-sim: " << error.what() << std::endl;
            }
        });
}

// The spare transmitter made for a missing --swap-state file must not share
// the first one's serial number.
std::int32_t spareSerialNumber(std::int32_t serialNumber) {
    return serialNumber == std::numeric_limits<std::int32_t>::max() ? serialNumber - 1
                                                                    : serialNumber + 1;
}

// The reference hygrometer on its own terminal, served by a thread of its
// own. The thread takes no signals: they wake the transmitter's loop, and
// the shared stop flag ends both.
class ReferenceService {
public:
    ReferenceService(const SimOptions& options, const ChamberReadings& readings,
                     std::chrono::steady_clock::time_point clockStart)
        : hygrometer_(
              [&readings](std::int64_t nowUs) { return readings.referenceDewPointC(nowUs); },
              options.referenceProtocol, options.referenceCommand),
          server_(clockStart) {
        server_.open(TerminalHold::Clients);
        link_.emplace(*options.referencePath, server_.terminalPath());
    }
    ~ReferenceService() { stop(); }
    ReferenceService(const ReferenceService&) = delete;
    ReferenceService& operator=(const ReferenceService&) = delete;

    const std::string& terminalPath() const { return server_.terminalPath(); }
    bool failed() const { return failed_; }

    void start() {
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        thread_ = std::thread([this] { serve(); });
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    // Ends the whole simulator, as the serving loops share the stop flag.
    void stop() {
        stopRequested = true;
        if (thread_.joinable()) thread_.join();
    }

    void reportCounters() const {
        std::cerr << "kaldra-sim: reference hygrometer answered " << hygrometer_.answeredCount()
                  << " commands" << std::endl;
    }

private:
    void serve() {
        try {
            server_.serve(hygrometer_, stopRequested);
        } catch (const std::exception& error) {
            std::cerr << "kaldra-sim: reference hygrometer: " << error.what() << std::endl;
            failed_ = true;
            stopRequested = true;
        }
    }

    ReferenceHygrometer hygrometer_;
    PtyServer server_;
    std::optional<TerminalLink> link_;
    std::atomic<bool> failed_ = false;
    std::thread thread_;
};

int run(const SimOptions& options, const std::optional<Chamber>& chamber) {
    // The clock both terminals and the chamber run on.
    const auto clockStart = std::chrono::steady_clock::now();
    const ChamberReadings readings(chamber.value_or(heldChamber(IDLE_CHAMBER_DEW_POINT_C)),
                                   options.readings);
    const bool swapping = options.swapStatePath.has_value();
    Transmitter first(options, options.statePath,
                      swapping ? options.statePath.value_or("in memory") + ": " : "",
                      options.serialNumber);
    keepState(first);
    // Both transmitters sit in the chamber, whichever is plugged in.
    const auto inChamber = [&](Transmitter& transmitter) {
        if (!chamber) return;
        transmitter.simulator.setSensor(
            [&readings](std::int64_t nowUs) { return readings.transmitterCapacitancePf(nowUs); });
    };
    inChamber(first);
    std::optional<Transmitter> spare;
    std::optional<TransmitterSwap> swap;
    if (swapping) {
        spare.emplace(options, options.swapStatePath, *options.swapStatePath + ": ",
                      spareSerialNumber(options.serialNumber));
        keepState(*spare);
        inChamber(*spare);
        swap.emplace(first.simulator, spare->simulator);
    }
    LinePeer& peer = swap ? static_cast<LinePeer&>(*swap) : first.simulator;

    // Swaps as many times as SIGUSR1 came since the last look.
    std::sig_atomic_t swapsDone = 0;
    const auto applySwaps = [&] {
        while (swapsDone != swapsRequested) {
            ++swapsDone;
            if (!swap) {
                std::cerr << "kaldra-sim: SIGUSR1 ignored: there is no --swap-state transmitter"
                          << std::endl;
                continue;
            }
            swap->swap();
            const Transmitter& plugged = &swap->plugged() == &first.simulator ? first : *spare;
            std::cerr << "kaldra-sim: the Interface now holds the transmitter "
                      << (plugged.statePath ? "of " + *plugged.statePath : "in memory")
                      << ", serial number " << plugged.simulator.state().identity.serialNumber()
                      << std::endl;
            // For whoever started the simulator and waits for the swap.
            std::cout << "SWAPPED " << plugged.simulator.state().identity.serialNumber()
                      << std::endl;
        }
    };

    installSignalHandlers();
    PtyServer server(clockStart);
    server.open();
    std::optional<TerminalLink> link;
    if (options.linkPath) link.emplace(*options.linkPath, server.terminalPath());
    std::optional<ReferenceService> reference;
    if (options.referencePath) reference.emplace(options, readings, clockStart);

    std::cout << "PTY " << server.terminalPath() << std::endl;
    if (reference) std::cout << "REFERENCE " << reference->terminalPath() << std::endl;
    std::cerr << "kaldra-sim: serving on " << server.terminalPath() << std::endl;
    if (reference) {
        std::cerr << "kaldra-sim: reference hygrometer on " << reference->terminalPath()
                  << std::endl;
        reference->start();
    }
    server.serve(peer, stopRequested, applySwaps);
    reportCounters(first);
    if (spare) reportCounters(*spare);
    if (!reference) return 0;
    reference->stop();
    reference->reportCounters();
    return reference->failed() ? 1 : 0;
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
    std::optional<Chamber> chamber;
    try {
        if (options.chamberPath)
            chamber.emplace(ChamberSchedule::read(*options.chamberPath), options.chamberLagMinutes);
    } catch (const std::exception& error) {
        std::cerr << "kaldra-sim: " << error.what() << std::endl;
        return 2;
    }
    try {
        return run(options, chamber);
    } catch (const std::exception& error) {
        std::cerr << "kaldra-sim: " << error.what() << std::endl;
        return 1;
    }
}
