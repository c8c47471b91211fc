#pragma once
// How work on an exchange worker reaches the window: its controls, dialogs
// and state belong to the user-interface thread and are touched there only.
// Called on that thread itself (the tests' inline worker), both run the call
// at once.

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <functional>
#include <utility>

namespace kaldra {

// Runs `call` on the thread of `window` and returns at once; calls made this
// way arrive in the order they were made. Dropped when the window is gone.
inline void showOnUserInterface(QObject& window, std::function<void()> call) {
    if (QThread::currentThread() == window.thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(&window, std::move(call), Qt::QueuedConnection);
}

// Runs `call` on the thread of `window` and waits for its answer: a question
// the exchange cannot go on without. The window stays live meanwhile; the
// worker waits. The window must outlive the call (it does not close while an
// exchange runs).
template <typename Answer>
Answer askOnUserInterface(QObject& window, const std::function<Answer()>& call) {
    if (QThread::currentThread() == window.thread()) return call();
    Answer answer{};
    QMetaObject::invokeMethod(
        &window, [&answer, &call] { answer = call(); }, Qt::BlockingQueuedConnection);
    return answer;
}

}  // namespace kaldra
