#pragma once
// Serves a line peer on a pseudo-terminal in real time: bytes the program
// writes to the terminal reach the peer as they come; its answers go back
// paced like its line (the Interface's: 2400 baud).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "sim/line_peer.h"

namespace kaldra::sim {

// Who keeps the terminal side open while no program has it.
enum class TerminalHold {
    // The server: the master never sees a hang-up between one client
    // closing the port and the next opening it, and answers still on their
    // way wait in the terminal.
    Server,
    // Nobody: while no program has the port open, what the peer sends is
    // dropped, as on a line nobody listens to. For an instrument that talks
    // unasked, so the next program does not find a backlog of old lines.
    Clients,
};

class PtyServer {
public:
    // The clock the peer sees counts microseconds from clockStart, so
    // servers on several terminals share one time.
    explicit PtyServer(
        std::chrono::steady_clock::time_point clockStart = std::chrono::steady_clock::now())
        : clockStart_(clockStart) {}
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Creates the pseudo-terminal; throws std::runtime_error on failure.
    void open(TerminalHold hold = TerminalHold::Server);
    // The path a program opens as its serial port.
    const std::string& terminalPath() const { return terminalPath_; }

    // Serves until stopRequested becomes non-zero. onWake, when given, runs
    // each time the server wakes (a signal wakes it too), before it takes the
    // bytes that came in: where the program acts on what its signal handlers
    // noted.
    // The flag may be set by a signal handler or another thread.
    void serve(LinePeer& peer, const std::atomic<bool>& stopRequested,
               const std::function<void()>& onWake = {});

private:
    std::chrono::steady_clock::time_point clockStart_;
    TerminalHold hold_ = TerminalHold::Server;
    int masterFd_ = -1;
    // Our own hold on the terminal side (TerminalHold::Server).
    int terminalFd_ = -1;
    std::string terminalPath_;
};

}  // namespace kaldra::sim
