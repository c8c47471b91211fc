#pragma once
// The kaldra-sim program as a child process of a test: started with its
// arguments, its first line ("PTY <path>") read with a generous deadline,
// stopped at the end. Real time, asserting no durations.

#include <sys/types.h>

#include <string>
#include <vector>

namespace kaldra::testing {

class SimulatorProcess {
public:
    SimulatorProcess() = default;
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;
    // Kills a simulator that is still running.
    ~SimulatorProcess();

    // Starts the program and reads its first line of standard output. False
    // when it could not be started or printed nothing in time.
    bool start(const std::string& program, const std::vector<std::string>& arguments);

    const std::string& firstLine() const { return firstLine_; }
    // The next line of its standard output after the first; empty when
    // none came in time.
    std::string nextLine();
    // The pseudo-terminal named by a first line "PTY <path>"; empty otherwise.
    std::string terminal() const;

    // Sends the running simulator a signal and returns at once.
    void signal(int signalNumber);
    // SIGTERM, then waits; the wait status, or -1 when nothing was running.
    int terminate();
    // SIGKILL, then waits: the simulator vanishes as a pulled adapter does.
    void kill();

private:
    std::string readLine();

    pid_t pid_ = -1;
    int output_ = -1;
    std::string firstLine_;
};

}  // namespace kaldra::testing
