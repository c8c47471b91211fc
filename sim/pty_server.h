#pragma once
// Serves a line peer on a pseudo-terminal in real time: bytes the program
// writes to the terminal reach the peer as they come; its answers go back
// paced like a 2400-baud line.

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "sim/line_peer.h"

namespace kaldra::sim {

class PtyServer {
public:
    PtyServer() = default;
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Creates the pseudo-terminal; throws std::runtime_error on failure.
    void open();
    // The path a program opens as its serial port.
    const std::string& terminalPath() const { return terminalPath_; }

    // Serves until stopRequested becomes non-zero. onWake, when given, runs
    // each time the server wakes (a signal wakes it too), before it takes the
    // bytes that came in: where the program acts on what its signal handlers
    // noted.
    void serve(LinePeer& peer, const volatile std::sig_atomic_t& stopRequested,
               const std::function<void()>& onWake = {});

private:
    int masterFd_ = -1;
    // Our own hold on the terminal side, so the master never sees a hang-up
    // between one client closing the port and the next opening it.
    int terminalFd_ = -1;
    std::string terminalPath_;
};

}  // namespace kaldra::sim
