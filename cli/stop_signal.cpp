#include "cli/stop_signal.h"

#include <algorithm>
#include <csignal>
#include <iterator>
#include <thread>

namespace kaldra::cli {

namespace {

volatile std::sig_atomic_t stopFlag = 0;

constexpr int CAUGHT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// How soon a sleeping command notices a stop.
constexpr auto SLEEP_SLICE = std::chrono::milliseconds(50);

extern "C" void raiseStopFlag(int) {
    stopFlag = 1;
}

// What each signal did before, given back when the command is over.
struct sigaction previousActions[std::size(CAUGHT_SIGNALS)];

void setHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Port reads and writes go on; only the sleeps look at the flag.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

}  // namespace

StopSignal::StopSignal() {
    stopFlag = 0;
    for (std::size_t i = 0; i < std::size(CAUGHT_SIGNALS); ++i) {
        sigaction(CAUGHT_SIGNALS[i], nullptr, &previousActions[i]);
        // A program started in the background of a script inherits SIGINT
        // ignored; it stays deaf to the Ctrl-C meant for the foreground.
        if (previousActions[i].sa_handler != SIG_IGN) setHandler(CAUGHT_SIGNALS[i], raiseStopFlag);
    }
    setHandler(SIGPIPE, SIG_IGN);
}

StopSignal::~StopSignal() {
    for (std::size_t i = 0; i < std::size(CAUGHT_SIGNALS); ++i)
        sigaction(CAUGHT_SIGNALS[i], &previousActions[i], nullptr);
}

bool StopSignal::requested() const {
    return stopFlag != 0;
}

bool StopSignal::sleepUntil(std::chrono::steady_clock::time_point deadline) const {
    while (!requested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(deadline - now, SLEEP_SLICE));
    }
    return false;
}

}  // namespace kaldra::cli
