#include "workflow/exchange_worker.h"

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
    const std::exception_ptr error = runCatching(work);
    if (done) done(error);
}

ThreadExchangeWorker::ThreadExchangeWorker(const QString& name) : onThread_(new QObject) {
    thread_.setObjectName(name);
    onThread_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, onThread_, &QObject::deleteLater);
    thread_.start();
}

// Work already handed over (the stop command and the port's closing at the
// end of the program among it) is done before the thread ends.
ThreadExchangeWorker::~ThreadExchangeWorker() {
    QMetaObject::invokeMethod(
        onThread_, [] {}, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

// Work runs in the order it was handed over: once an empty piece has run,
// everything before it has.
void ThreadExchangeWorker::finish() {
    QMetaObject::invokeMethod(
        onThread_, [] {}, Qt::BlockingQueuedConnection);
}

void ThreadExchangeWorker::run(std::function<void()> work,
                               std::function<void(std::exception_ptr)> done, QObject* context) {
    const QPointer<QObject> receiver(context);
    QMetaObject::invokeMethod(
        onThread_,
        [this, work = std::move(work), done = std::move(done), receiver]() mutable {
            const std::exception_ptr error = runCatching(work);
            work = nullptr;
            // Whether the receiver is still there is asked on its own thread;
            // `done` is moved there, so what it holds ends there too.
            QMetaObject::invokeMethod(
                &backHome_,
                [done = std::move(done), error, receiver] {
                    if (receiver && done) done(error);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

}  // namespace kaldra
