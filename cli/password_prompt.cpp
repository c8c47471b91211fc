#include "cli/password_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace kaldra::cli {

bool standardInputIsTerminal() {
    return isatty(STDIN_FILENO) == 1;
}

namespace {

// Turns terminal echo off for its lifetime.
class EchoOff {
public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

std::optional<std::string> readLine(std::istream& in) {
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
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
