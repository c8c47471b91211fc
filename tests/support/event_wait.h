#pragma once
// Waiting in a test for what a worker thread or another process does: the
// event loop runs until the condition holds or the deadline passes, so that a
// hang fails its test in minutes instead of holding the whole run.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <chrono>

namespace kaldra::testing {

// Longer than any exchange (a full write at 2400 baud takes about 40 s),
// short enough that a hung one ends its test well within its time-out.
inline constexpr std::chrono::milliseconds EVENT_WAIT_DEADLINE{std::chrono::minutes(2)};

// True once `done()` holds; false when the deadline passed first.
template <class Condition>
[[nodiscard]] bool processEventsUntil(Condition done,
                                      std::chrono::milliseconds limit = EVENT_WAIT_DEADLINE) {
    const QDeadlineTimer deadline(limit);
    // Wakes the waiting event loop now and then, so the deadline is seen
    // even when nothing else happens.
    QTimer wake;
    wake.start(100);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace kaldra::testing
