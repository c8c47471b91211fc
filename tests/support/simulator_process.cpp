/*
 * Runs a simulator program as a child process, reads its standard output through a pipe and ends
 * it by signal. start() counts as successful only once a first line has come, from which
 * terminal() takes the terminal's name. A pid_ above zero stands for a child not yet waited for;
 * terminate() and kill() reset it, so a later call cannot signal a process that was given the same
 * number.
 */
#include "tests/support/simulator_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace kaldra::testing {

namespace {
constexpr auto LINE_DEADLINE = std::chrono::seconds(30);
constexpr const char* TERMINAL_PREFIX = "PTY ";
}  // namespace

SimulatorProcess::~SimulatorProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
}

bool SimulatorProcess::start(const std::string& program,
                             const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which must not change until the spawn is done.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int spawned =
        ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // With the parent's write end closed, reading ends as soon as no other process holds one, so a
    // child that exits early does not cost the whole deadline.
    output_ = pipeFds[0];
    if (spawned != 0) {
        pid_ = -1;
        return false;
    }
    firstLine_ = readLine();
    return !firstLine_.empty();
}

std::string SimulatorProcess::nextLine() {
    return output_ >= 0 ? readLine() : std::string();
}

std::string SimulatorProcess::readLine() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + LINE_DEADLINE;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{output_, POLLIN, 0};
        // Waits 100 ms at most, so the deadline is checked even when the child stays silent.
        if (::poll(&ready, 1, 100) <= 0) continue;
        char c;
        // Reading single bytes leaves the next line in the pipe for the next call. An ended output
        // gives what came so far, possibly nothing.
        if (::read(output_, &c, 1) != 1 || c == '\n') break;
        line.push_back(c);
    }
    return line;
}

std::string SimulatorProcess::terminal() const {
    // "PTY /dev/pts/3" gives "/dev/pts/3"; a line with another beginning gives an empty name.
    if (firstLine_.rfind(TERMINAL_PREFIX, 0) != 0) return {};
    return firstLine_.substr(std::char_traits<char>::length(TERMINAL_PREFIX));
}

void SimulatorProcess::signal(int signalNumber) {
    if (pid_ > 0) ::kill(pid_, signalNumber);
}

int SimulatorProcess::terminate() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // The raw status from waitpid, to be taken apart with WIFEXITED and its kin.
    return status;
}

void SimulatorProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace kaldra::testing
