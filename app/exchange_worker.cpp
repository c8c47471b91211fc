/*
 * Runs a piece of work and hands its outcome to a callback as an exception pointer, null when
 * nothing was thrown. One worker does this at once on the caller's thread; the other sends the
 * work to its own thread and the outcome back to the thread of backHome_.
 */
#include "app/exchange_worker.h"

#include <QMetaObject>
#include <QPointer>

namespace kaldra {

namespace {

std::exception_ptr runCatching(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace

void InlineExchangeWorker::run(std::function<void()> work,
                               std::function<void(std::exception_ptr)> done, QObject*) {
    done(runCatching(work));
}

// An object with a parent cannot be moved to another thread, so onThread_ has none and is deleted
// when the thread finishes.
ThreadExchangeWorker::ThreadExchangeWorker() : onThread_(new QObject) {
    thread_.setObjectName("Interface exchanges");
    onThread_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, onThread_, &QObject::deleteLater);
    thread_.start();
}

ThreadExchangeWorker::~ThreadExchangeWorker() {
    thread_.quit();
    // Waits for work under way, which still uses this object.
    thread_.wait();
}

void ThreadExchangeWorker::run(std::function<void()> work,
                               std::function<void(std::exception_ptr)> done, QObject* context) {
    const QPointer<QObject> receiver(context);
    QMetaObject::invokeMethod(
        onThread_,
        [this, work = std::move(work), done = std::move(done), receiver] {
            const std::exception_ptr error = runCatching(work);
            // Whether the receiver is still there is asked on its own thread.
            QMetaObject::invokeMethod(
                &backHome_,
                [done, error, receiver] {
                    if (receiver) done(error);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

}  // namespace kaldra
