#pragma once
// The exchanges of one Interface, as the window runs them: at most one at a
// time, each a chain of steps. A step runs on the user-interface thread (it
// asks, decides, shows) and may hand line work to the worker; the exchange's
// next step runs once that work is back. The exchange ends after a step that
// handed nothing more to the line, whether it returned or threw; then
// `ended` is emitted, with whatever the exchange held (the `writing` state)
// already given back.

#include <QObject>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include "workflow/writing_scope.h"

namespace kaldra {

class ExchangeWorker;
class PauseService;

class ExchangeRunner : public QObject {
    Q_OBJECT

public:
    // Errors of steps after the first go to `onError` (the first step's error
    // goes to whoever started the exchange).
    ExchangeRunner(ExchangeWorker& worker, PauseService& pauses,
                   std::function<void(std::exception_ptr)> onError, QObject* parent = nullptr);

    bool running() const { return running_; }

    // Starts an exchange with `begin` as its first step; false, and nothing
    // run, while one is under way.
    bool start(const std::function<void()>& begin);
    // From a step: `work` on the worker (it reaches the window only through
    // showOnUserInterface and askOnUserInterface), then `then` as the next step.
    void onLine(std::function<void()> work, std::function<void()> then);
    // Line work outside any exchange (the measurement's start and stop
    // commands, closing the port): queued behind whatever the worker runs.
    void send(std::function<void()> work);

    // From a step: `writing` is set until the exchange ends; then `atEnd` runs.
    void holdWriting(bool& writing, std::function<void()> atEnd);

    // The operator wants the program to end: the running exchange stops at
    // its next safe point. Asked from the worker.
    void requestStop() { stopRequested_ = true; }
    bool stopRequested() const { return stopRequested_; }

    // A write was cut off half-way: the next line work waits until the
    // transmitter has dropped the open write block.
    void writeCutOff();

signals:
    void ended();
    // The next line work waits this long first, for a write cut off.
    void waitingAfterCutOff(int seconds);

private:
    void runStep(const std::function<void()>& step);
    void end();
    void awaitCutOffSilence(std::int64_t silentAtUs);

    ExchangeWorker& worker_;
    PauseService& pauses_;
    std::function<void(std::exception_ptr)> onError_;
    bool running_ = false;
    // Line work of the running exchange handed to the worker and not yet back.
    int lineWorkPending_ = 0;
    std::optional<WritingScope> writing_;
    std::atomic<bool> stopRequested_ = false;
    // On the exchange clock: when the last write was cut off, if it was.
    std::optional<std::int64_t> writeCutOffAtUs_;
};

}  // namespace kaldra
