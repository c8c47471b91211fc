// kaldra-sim: the Interface and a transmitter on a pseudo-terminal, so the
// program can be run and tested without hardware; or a whole station: several
// transmitters in one chamber, a reference hygrometer and the humidity
// generator that drives the chamber, each on a terminal of its own.

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/chamber.h"
#include "sim/chamber_readings.h"
#include "sim/humidity_generator.h"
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

// Set by a signal handler or a failing serving thread, read by every thread.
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
// How often the main thread of a station looks at the flags when no signal
// wakes it.
constexpr int STATION_WAIT_MS = 100;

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
                std::int32_t serialNumber, double spreadPercent = 0.0)
        : statePath(std::move(path)),
          prefix(std::move(label)),
          simulator(statePath
                        ? loadOrCreateStateFile(*statePath, options.deviceType, serialNumber,
                                                spreadPercent)
                        : makePlausibleTransmitter(options.deviceType, serialNumber, spreadPercent),
                    options.faults, options.pacing) {
        simulator.setArrivalLatenessUs(PTY_LATENESS_US);
    }
    // Its store handler refers to it where it is.
    Transmitter(const Transmitter&) = delete;
    Transmitter& operator=(const Transmitter&) = delete;
};

// A station's transmitters report from their own threads: one line goes
// out in one piece.
void reportCounters(const Transmitter& transmitter) {
    const TransmitterSimulator& simulator = transmitter.simulator;
    std::ostringstream line;
    line << "kaldra-sim: " << transmitter.prefix << "received " << simulator.received().size()
         << " bytes, sent " << simulator.sentByteCount() << " bytes, write blocks stored "
         << simulator.completedWriteCount() << ", abandoned " << simulator.abandonedWriteCount()
         << ", pacing violations " << simulator.pacingViolationCount() << "\n";
    std::cerr << line.str() << std::flush;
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

// A line peer on a pseudo-terminal of its own, served by a thread of its
// own. The thread takes no signals: they wake the main thread, and the
// shared stop flag ends every loop.
class TerminalService {
public:
    TerminalService(std::string name, LinePeer& peer, TerminalHold hold,
                    const std::optional<std::string>& linkPath,
                    std::chrono::steady_clock::time_point clockStart)
        : name_(std::move(name)), peer_(peer), server_(clockStart) {
        server_.open(hold);
        if (linkPath) link_.emplace(*linkPath, server_.terminalPath());
    }
    ~TerminalService() { stop(); }
    TerminalService(const TerminalService&) = delete;
    TerminalService& operator=(const TerminalService&) = delete;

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

private:
    void serve() {
        try {
            server_.serve(peer_, stopRequested);
        } catch (const std::exception& error) {
            std::cerr << "kaldra-sim: " + name_ + ": " + error.what() + "\n" << std::flush;
            failed_ = true;
            stopRequested = true;
        }
    }

    std::string name_;
    LinePeer& peer_;
    PtyServer server_;
    std::optional<TerminalLink> link_;
    std::atomic<bool> failed_ = false;
    std::thread thread_;
};

// The instruments beside the transmitters, each on its own terminal: the
// reference hygrometer measures the chamber, the humidity generator drives it.
class Instruments {
public:
    Instruments(const SimOptions& options, ChamberReadings& readings,
                std::chrono::steady_clock::time_point clockStart) {
        if (options.referencePath) {
            hygrometer_.emplace(
                [&readings](std::int64_t nowUs) { return readings.referenceDewPointC(nowUs); },
                options.referenceProtocol, options.referenceCommand);
            // Nobody holds a streaming instrument's line but its listeners.
            reference_.emplace("reference hygrometer", *hygrometer_, TerminalHold::Clients,
                               options.referencePath, clockStart);
        }
        if (options.generatorPath) {
            generator_.emplace(readings);
            // As on a real line, an answer nobody reads is lost with the
            // port's closing instead of waiting for the next program.
            generatorService_.emplace("humidity generator", *generator_, TerminalHold::Clients,
                                      options.generatorPath, clockStart);
        }
    }

    // After the transmitters' "PTY" lines.
    void announce() const {
        if (reference_) std::cout << "REFERENCE " << reference_->terminalPath() << std::endl;
        if (generatorService_)
            std::cout << "GENERATOR " << generatorService_->terminalPath() << std::endl;
        if (reference_)
            std::cerr << "kaldra-sim: reference hygrometer on " << reference_->terminalPath()
                      << std::endl;
        if (generatorService_)
            std::cerr << "kaldra-sim: humidity generator on " << generatorService_->terminalPath()
                      << std::endl;
    }

    void start() {
        if (reference_) reference_->start();
        if (generatorService_) generatorService_->start();
    }

    // Stops them and reports what they answered; false when one failed.
    bool stopAndReport() {
        bool served = true;
        if (reference_) {
            reference_->stop();
            std::cerr << "kaldra-sim: reference hygrometer answered "
                      << hygrometer_->answeredCount() << " commands" << std::endl;
            served = served && !reference_->failed();
        }
        if (generatorService_) {
            generatorService_->stop();
            std::cerr << "kaldra-sim: humidity generator answered " << generator_->answeredCount()
                      << " commands" << std::endl;
            served = served && !generatorService_->failed();
        }
        return served;
    }

private:
    // Each peer before the service that serves it, which ends first.
    std::optional<ReferenceHygrometer> hygrometer_;
    std::optional<TerminalService> reference_;
    std::optional<HumidityGenerator> generator_;
    std::optional<TerminalService> generatorService_;
};

bool inChamber(const SimOptions& options) {
    return options.chamberPath || options.generatorPath;
}

// The transmitter of --state and --link on the main thread's terminal, and
// the one of --swap-state, swapped in on SIGUSR1.
int runSingle(const SimOptions& options, ChamberReadings& readings,
              std::chrono::steady_clock::time_point clockStart) {
    const bool swapping = options.swapStatePath.has_value();
    Transmitter first(options, options.statePath,
                      swapping ? options.statePath.value_or("in memory") + ": " : "",
                      options.serialNumber);
    keepState(first);
    // Both transmitters sit in the chamber, whichever is plugged in.
    const auto putInChamber = [&](Transmitter& transmitter) {
        if (!inChamber(options)) return;
        transmitter.simulator.setSensor(
            [&readings](std::int64_t nowUs) { return readings.transmitterCapacitancePf(nowUs); });
    };
    putInChamber(first);
    std::optional<Transmitter> spare;
    std::optional<TransmitterSwap> swap;
    if (swapping) {
        spare.emplace(options, options.swapStatePath, *options.swapStatePath + ": ",
                      spareSerialNumber(options.serialNumber));
        keepState(*spare);
        putInChamber(*spare);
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
    Instruments instruments(options, readings, clockStart);

    std::cout << "PTY " << server.terminalPath() << std::endl;
    std::cerr << "kaldra-sim: serving on " << server.terminalPath() << std::endl;
    instruments.announce();
    instruments.start();
    server.serve(peer, stopRequested, applySwaps);
    reportCounters(first);
    if (spare) reportCounters(*spare);
    return instruments.stopAndReport() ? 0 : 1;
}

// A state file that already exists keeps its own serial number.
std::string stationName(std::size_t position, const Transmitter& transmitter) {
    return "transmitter #" + std::to_string(position + 1) + " (serial number " +
           std::to_string(transmitter.simulator.state().identity.serialNumber()) + ")";
}

using Transmitters = std::vector<std::unique_ptr<Transmitter>>;

// The transmitters of --transmitter, in the chamber when there is one, each
// sensor with its own bias, spread and noise.
Transmitters stationTransmitters(const SimOptions& options, const ChamberReadings& readings) {
    Transmitters transmitters;
    for (std::size_t i = 0; i < options.transmitters.size(); ++i) {
        const StationTransmitter& given = options.transmitters[i];
        auto& transmitter = *transmitters.emplace_back(std::make_unique<Transmitter>(
            options, given.statePath, "", given.serialNumber, given.spreadPercent));
        transmitter.prefix = stationName(i, transmitter) + ": ";
        keepState(transmitter);
        if (!inChamber(options)) continue;
        const TransmitterSensor sensor{given.biasC, given.spreadPercent, i};
        transmitter.simulator.setSensor([&readings, sensor](std::int64_t nowUs) {
            return readings.transmitterCapacitancePf(sensor, nowUs);
        });
    }
    return transmitters;
}

// The main thread of a station serves no terminal: it waits for the signal
// that ends the simulator, or for a serving thread that failed.
void waitForStop() {
    std::sig_atomic_t swapsSeen = 0;
    while (!stopRequested) {
        // A signal ends the wait early.
        ::poll(nullptr, 0, STATION_WAIT_MS);
        for (; swapsSeen != swapsRequested; ++swapsSeen)
            std::cerr << "kaldra-sim: SIGUSR1 ignored: a station's transmitters are not swapped"
                      << std::endl;
    }
}

// The transmitters of --transmitter, each behind an Interface of its own on
// a terminal served by a thread of its own.
int runStation(const SimOptions& options, ChamberReadings& readings,
               std::chrono::steady_clock::time_point clockStart) {
    const Transmitters transmitters = stationTransmitters(options, readings);
    installSignalHandlers();
    std::vector<std::unique_ptr<TerminalService>> services;
    for (std::size_t i = 0; i < transmitters.size(); ++i)
        services.push_back(std::make_unique<TerminalService>(
            stationName(i, *transmitters[i]), transmitters[i]->simulator, TerminalHold::Server,
            options.transmitters[i].linkPath, clockStart));
    Instruments instruments(options, readings, clockStart);

    for (const auto& service : services)
        std::cout << "PTY " << service->terminalPath() << std::endl;
    for (std::size_t i = 0; i < services.size(); ++i)
        std::cerr << "kaldra-sim: " << stationName(i, *transmitters[i]) << " on "
                  << services[i]->terminalPath() << std::endl;
    instruments.announce();
    for (const auto& service : services) service->start();
    instruments.start();

    waitForStop();
    bool served = true;
    for (const auto& service : services) {
        service->stop();
        served = served && !service->failed();
    }
    for (const auto& transmitter : transmitters) reportCounters(*transmitter);
    return instruments.stopAndReport() && served ? 0 : 1;
}

int run(const SimOptions& options, Chamber chamber) {
    // The clock every terminal and the chamber run on.
    const auto clockStart = std::chrono::steady_clock::now();
    ChamberReadings readings(std::move(chamber), options.readings);
    return options.transmitters.empty() ? runSingle(options, readings, clockStart)
                                        : runStation(options, readings, clockStart);
}

// The schedule's chamber, or one that stands at the idle dew point until a
// generator moves it (or for ever).
Chamber makeChamber(const SimOptions& options) {
    if (options.chamberPath)
        return Chamber(ChamberSchedule::read(*options.chamberPath), options.chamberLagMinutes);
    return heldChamber(IDLE_CHAMBER_DEW_POINT_C, options.chamberLagMinutes);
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
        chamber.emplace(makeChamber(options));
    } catch (const std::exception& error) {
        std::cerr << "kaldra-sim: " << error.what() << std::endl;
        return 2;
    }
    try {
        return run(options, *chamber);
    } catch (const std::exception& error) {
        std::cerr << "kaldra-sim: " << error.what() << std::endl;
        return 1;
    }
}
