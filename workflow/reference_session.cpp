/*
 * Polls the reference instrument on a worker and feeds its dew points, with the transmitter's
 * capacitances, into the plateau capture. A timer tick calls poll(), which hands a job to the
 * worker; its results go through take() into plateaus_, and reassess() then emits the signals.
 * running_ tells whether the session polls and polling_ keeps polls from piling up. start, stop
 * and the destructor wait for the worker with finish() before they go on, so opening and closing
 * do not overlap a poll.
 */
#include "workflow/reference_session.h"

#include <QTimer>
#include <exception>
#include <utility>

#include "serial/pause_service.h"
#include "workflow/exchange_worker.h"

namespace kaldra {

ReferenceSession::ReferenceSession(ReferenceSettings settings, StabilitySettings stability,
                                   SerialDevice& device, ExchangeWorker& worker,
                                   PauseService& clock, QObject* parent)
    : QObject(parent),
      device_(device),
      worker_(worker),
      clock_(clock),
      settings_(std::move(settings)),
      timer_(new QTimer(this)),
      plateaus_(stability) {
    timer_->setInterval(REFERENCE_POLL_INTERVAL_MS);
    connect(timer_, &QTimer::timeout, this, &ReferenceSession::poll);
}

ReferenceSession::~ReferenceSession() {
    timer_->stop();
    // The instrument is used on the worker only; a poll under way ends first.
    worker_.finish();
    if (instrument_) instrument_->close();
}

bool ReferenceSession::start() {
    if (running_) return true;
    // Made on the first start and kept, so a start after a stop opens the same instrument again.
    if (!instrument_)
        instrument_ = std::make_unique<ReferenceInstrument>(device_, clock_, settings_);
    bool opened = false;
    // The job writes to a local variable by reference, so finish() has to come before `opened` is
    // read and before this method returns.
    worker_.run([this, &opened] { opened = instrument_->open(); }, {}, nullptr);
    worker_.finish();
    if (!opened) {
        fault_ = QStringLiteral("The reference instrument's port %1 cannot be opened")
                     .arg(QString::fromStdString(settings_.port));
        emit changed();
        return false;
    }
    running_ = true;
    fault_.clear();
    timer_->start();
    emit changed();
    return true;
}

void ReferenceSession::stop() {
    if (!running_) return;
    // The timer stops first so that no new poll is queued while finish() waits for the last one;
    // only then is the port closed, on the worker.
    timer_->stop();
    worker_.finish();
    worker_.run([this] { instrument_->close(); }, {}, nullptr);
    worker_.finish();
    running_ = false;
    lastDewPoint_.reset();
    emit changed();
}

void ReferenceSession::poll() {
    // A poll still under way on a slow line: the next tick asks again.
    if (!running_ || polling_) return;
    polling_ = true;
    struct Polled {
        std::vector<ReferenceEvent> events;
        bool lost = false;
    };
    // Shared by both functions, because poll() returns before the worker has filled it.
    const auto polled = std::make_shared<Polled>();
    worker_.run(
        [this, polled] {
            polled->events = instrument_->poll();
            polled->lost = instrument_->lost();
        },
        [this, polled](std::exception_ptr error) {
            // Cleared before the error is looked at: otherwise one failed poll would block the
            // later ones. The timer still runs, so the next tick tries again.
            polling_ = false;
            if (error) {
                fault_ = QStringLiteral("The reference instrument cannot be read");
                emit changed();
                return;
            }
            take(polled->events, polled->lost);
        },
        this);
}

void ReferenceSession::take(const std::vector<ReferenceEvent>& events, bool lost) {
    for (const ReferenceEvent& event : events) {
        if (event.dewPointC) {
            plateaus_.addDewPoint(event.atUs, *event.dewPointC);
            emit dewPointRead(event.atUs, *event.dewPointC);
            lastDewPoint_ = event.dewPointC;
            fault_.clear();
        } else {
            // Events are taken in order, so the last one decides whether a fault stays shown.
            fault_ = QString::fromStdString(event.fault);
        }
    }
    if (lost) {
        // Nothing more comes from a port that has gone; the operator sees why.
        timer_->stop();
        running_ = false;
        lastDewPoint_.reset();
    }
    if (!events.empty() || lost) reassess();
}

void ReferenceSession::addCapacitance(double picofarads) {
    plateaus_.addCapacitance(nowUs(), picofarads);
    reassess();
}

void ReferenceSession::clearCapacitance() {
    plateaus_.clearCapacitances();
    reassess();
}

std::int64_t ReferenceSession::nowUs() const {
    return clock_.nowUs();
}

PlateauReading ReferenceSession::plateau() const {
    return plateaus_.plateau(nowUs());
}

void ReferenceSession::reassess() {
    // Comes before the signals, so that a slot asking for stability() sees the new state.
    plateaus_.reassess(nowUs());
    emit changed();
    if (automatic_ && plateaus_.plateauReached()) emit plateauReached();
}

}  // namespace kaldra
