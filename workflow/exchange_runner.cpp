/*
 * Runs one exchange at a time as a chain of steps, with the line work between them done by the
 * worker. start() and each finished piece of onLine() work go through runStep(), which ends the
 * exchange once lineWorkPending_ is zero after a step. The moment of a cut-off write is kept when
 * an exchange ends, so the onLine() that waits for it may belong to a later one.
 */
#include "workflow/exchange_runner.h"

#include "serial/pause_service.h"
#include "transmitter/transmitter_command.h"
#include "workflow/exchange_worker.h"
#include "workflow/user_interface_thread.h"

namespace kaldra {

ExchangeRunner::ExchangeRunner(ExchangeWorker& worker, PauseService& pauses,
                               std::function<void(std::exception_ptr)> onError, QObject* parent)
    : QObject(parent), worker_(worker), pauses_(pauses), onError_(std::move(onError)) {}

bool ExchangeRunner::start(const std::function<void()>& begin) {
    if (running_) return false;
    running_ = true;
    stopRequested_ = false;
    runStep(begin);
    return true;
}

void ExchangeRunner::onLine(std::function<void()> work, std::function<void()> then) {
    ++lineWorkPending_;
    // After a write cut off half-way, the first line work of whatever comes
    // next waits out the transmitter's silence.
    std::optional<std::int64_t> silentAtUs;
    if (writeCutOffAtUs_)
        silentAtUs = *writeCutOffAtUs_ + std::int64_t(CUT_OFF_WRITE_SILENCE_MS) * 1000;
    writeCutOffAtUs_.reset();
    worker_.run(
        [this, silentAtUs, work = std::move(work)] {
            if (silentAtUs) awaitCutOffSilence(*silentAtUs);
            work();
        },
        [this, then = std::move(then)](std::exception_ptr error) {
            // Counted down before the step runs, so that a step handing over nothing more finds
            // zero and the exchange ends.
            --lineWorkPending_;
            try {
                runStep([&] {
                    if (error) std::rethrow_exception(error);
                    then();
                });
            } catch (...) {
                onError_(std::current_exception());
            }
        },
        this);
}

void ExchangeRunner::runStep(const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
        // A worker may call back inside run(), so a nested step can have ended the exchange
        // already; running_ keeps `ended` from being emitted twice.
        if (running_ && lineWorkPending_ == 0) end();
        throw;
    }
    if (running_ && lineWorkPending_ == 0) end();
}

void ExchangeRunner::end() {
    writing_.reset();
    running_ = false;
    // Emitted last, so that a slot can start the next exchange at once.
    emit ended();
}

void ExchangeRunner::send(std::function<void()> work) {
    // Not counted in lineWorkPending_, so it neither keeps an exchange open nor waits out a
    // cut-off write.
    worker_.run(
        std::move(work),
        [this](std::exception_ptr error) {
            if (error) onError_(error);
        },
        this);
}

void ExchangeRunner::holdWriting(bool& writing, std::function<void()> atEnd) {
    writing_.emplace(writing, std::move(atEnd));
}

void ExchangeRunner::writeCutOff() {
    writeCutOffAtUs_ = pauses_.nowUs();
}

// On the worker.
void ExchangeRunner::awaitCutOffSilence(std::int64_t silentAtUs) {
    if (pauses_.nowUs() >= silentAtUs) return;
    showOnUserInterface(*this,
                        [this] { emit waitingAfterCutOff(CUT_OFF_WRITE_SILENCE_MS / 1000); });
    pauses_.pauseUntil(silentAtUs);
}

}  // namespace kaldra
