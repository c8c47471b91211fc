#pragma once
// Where the line work of an exchange runs. The window hands the part that
// talks to the transmitter to a worker and goes on processing typing,
// clicks and painting; the worker hands the result back on the
// user-interface thread. One worker per Interface: its exchanges run one
// after another, never beside each other.

#include <QObject>
#include <QString>
#include <QThread>
#include <exception>
#include <functional>

namespace kaldra {

class ExchangeWorker {
public:
    virtual ~ExchangeWorker() = default;
    // Runs `work` on the worker, then `done` (when given) on the
    // user-interface thread with what `work` threw, if anything. `done` is
    // dropped when `context` is gone by then.
    virtual void run(std::function<void()> work, std::function<void(std::exception_ptr)> done,
                     QObject* context) = 0;
    // Returns once the work handed over so far is done (not its `done`).
    // Whoever hands over work that uses itself waits here before it goes.
    virtual void finish() {}
};

// Runs both at once, in the caller: the virtual clock of the tests moves
// only when the test moves it.
class InlineExchangeWorker : public ExchangeWorker {
public:
    void run(std::function<void()> work, std::function<void(std::exception_ptr)> done,
             QObject* context) override;
};

// A thread of its own, alive as long as the object. The destructor waits for
// the work under way, so whatever the work uses must outlive this object.
class ThreadExchangeWorker : public ExchangeWorker {
public:
    explicit ThreadExchangeWorker(const QString& name = QStringLiteral("Interface exchanges"));
    ~ThreadExchangeWorker() override;
    ThreadExchangeWorker(const ThreadExchangeWorker&) = delete;
    ThreadExchangeWorker& operator=(const ThreadExchangeWorker&) = delete;

    void run(std::function<void()> work, std::function<void(std::exception_ptr)> done,
             QObject* context) override;
    void finish() override;

private:
    QObject backHome_;  // lives in the user-interface thread
    QThread thread_;
    QObject* onThread_;  // lives in thread_, deleted with it
};

}  // namespace kaldra
