#include "cli/password_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <iterator>

namespace kaldra::cli {

bool standardInputIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

namespace {

// The signals that end the program by default while it waits at the prompt.
constexpr int PROMPT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What the signal handler needs: plain data, set before the handler is
// installed.
termios terminalBeforePrompt{};
struct sigaction actionsBeforePrompt[std::size(PROMPT_SIGNALS)];

// Puts the terminal back, then lets the signal do what it did before the
// prompt (usually end the program), once this handler returns.
extern "C" void restoreTerminalOnSignal(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminalBeforePrompt);
    for (std::size_t i = 0; i < std::size(PROMPT_SIGNALS); ++i)
        if (PROMPT_SIGNALS[i] == signal) ::sigaction(signal, &actionsBeforePrompt[i], nullptr);
    ::raise(signal);
}

// Turns terminal echo off for its lifetime, also when a signal ends it.
class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &terminalBeforePrompt) != 0) return;
        catchSignals();
        termios quiet = terminalBeforePrompt;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        if (!active_) releaseSignals();
    }
    ~EchoOff() {
        if (!active_) return;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminalBeforePrompt);
        releaseSignals();
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    // Signals the caller ignores stay ignored.
    void catchSignals() {
        struct sigaction restoring {};
        restoring.sa_handler = restoreTerminalOnSignal;
        ::sigemptyset(&restoring.sa_mask);
        for (std::size_t i = 0; i < std::size(PROMPT_SIGNALS); ++i) {
            ::sigaction(PROMPT_SIGNALS[i], nullptr, &actionsBeforePrompt[i]);
            if (actionsBeforePrompt[i].sa_handler != SIG_IGN)
                ::sigaction(PROMPT_SIGNALS[i], &restoring, nullptr);
        }
    }
    void releaseSignals() {
        for (std::size_t i = 0; i < std::size(PROMPT_SIGNALS); ++i)
            ::sigaction(PROMPT_SIGNALS[i], &actionsBeforePrompt[i], nullptr);
    }

    bool active_ = false;
};

// One line, read a byte at a time so that no more than the bound is ever
// held.
std::optional<std::string> readLine(std::istream& in) {
    std::string line;
    for (;;) {
        const int byte = in.get();
        if (byte == std::char_traits<char>::eof()) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (byte == '\n') break;
        if (line.size() == MAX_PASSWORD_LINE_BYTES)
            throw PasswordLineError("The password line is longer than " +
                                    std::to_string(MAX_PASSWORD_LINE_BYTES) + " bytes.");
        line.push_back(static_cast<char>(byte));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos)
        throw PasswordLineError("The password line holds a NUL byte.");
    return line;
}

}  // namespace

std::optional<std::string> readPassword(std::istream& in, std::ostream& prompt,
                                        const std::string& promptText) {
    if (!standardInputIsTerminal()) return readLine(in);
    prompt << promptText << std::flush;
    std::optional<std::string> password;
    {
        EchoOff echoOff;
        password = readLine(in);
    }
    prompt << '\n';
    return password;
}

}  // namespace kaldra::cli
