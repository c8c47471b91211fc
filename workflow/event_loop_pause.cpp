/*
 * Waits until a given moment on a monotonic clock without freezing the window. pause() turns a
 * duration into such a moment and hands it to pauseUntil(), which sleeps on any thread but the
 * application's and there runs a nested event loop until a timer quits it. While that loop runs,
 * an application-wide event filter swallows what isUserInput() recognises and lets other events
 * through.
 */
#include "workflow/event_loop_pause.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <thread>

namespace kaldra {

namespace {

// Eats user input for as long as it lives.
class UserInputDropper : public QObject {
public:
    UserInputDropper() { QCoreApplication::instance()->installEventFilter(this); }
    ~UserInputDropper() override { QCoreApplication::instance()->removeEventFilter(this); }
    UserInputDropper(const UserInputDropper&) = delete;
    UserInputDropper& operator=(const UserInputDropper&) = delete;

protected:
    bool eventFilter(QObject*, QEvent* event) override { return isUserInput(*event); }
};

}  // namespace

bool isUserInput(const QEvent& event) {
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        // Mouse moves, close requests, paints and timers land here and are still delivered during
        // a pause.
        default:
            return false;
    }
}

void EventLoopPause::pause(int milliseconds) {
    // Widened before multiplying: 3,000,000 ms is 3,000,000,000 us, more than a 32-bit int holds.
    if (milliseconds > 0) pauseUntil(nowUs() + std::int64_t{milliseconds} * 1000);
}

std::int64_t EventLoopPause::nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void EventLoopPause::pauseUntil(std::int64_t atUs) {
    const std::int64_t leftUs = atUs - nowUs();
    if (leftUs <= 0) return;
    // On an exchange worker there is no window to keep alive: just wait.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        std::this_thread::sleep_for(std::chrono::microseconds(leftUs));
        return;
    }
    // Whole milliseconds, rounded up: a wait never ends before its moment.
    const int leftMs = static_cast<int>((leftUs + 999) / 1000);
    const UserInputDropper dropper;
    QEventLoop loop;
    // With leftUs at 1500, (1500 + 999) / 1000 gives 2 ms; a coarse timer could fire early and
    // undo that rounding.
    QTimer::singleShot(leftMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace kaldra
