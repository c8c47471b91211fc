#pragma once
// How an exchange with the transmitter reports progress to whoever shows it:
// the window's labels and progress bar, or the command line's standard error.
// Every method has a do-nothing default.

#include <string>

namespace kaldra {

class ExchangeObserver {
public:
    virtual ~ExchangeObserver() = default;
    // The link progress text (the window's device-type label).
    virtual void showLinkText(const std::string& /*text*/) {}
    // The operation's status text (shown beside the progress bar).
    virtual void showStatusText(const std::string& /*text*/) {}
    // Progress bar shown at position 0.
    virtual void resetProgress() {}
    // Progress bar advanced by one step (it stops at full).
    virtual void stepProgress() {}
    // Let the window process its pending messages (repaint, clicks).
    virtual void processMessages() {}
};

}  // namespace kaldra
