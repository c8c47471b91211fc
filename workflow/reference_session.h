#pragma once
// The reference hygrometer as the window uses it: its port polled on a
// worker of its own (its line never waits for the transmitter's), feeding
// the plateau capture with its dew point and the transmitter's capacitance.
// Signals tell the window what to show; the decisions are the plateau
// capture's.

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "reference/plateau_capture.h"
#include "reference/reference_instrument.h"
#include "reference/reference_settings.h"
#include "reference/stability.h"
#include "reference/trend_series.h"

class QTimer;

namespace kaldra {

class ExchangeWorker;
class PauseService;
class SerialDevice;

// The reference is asked for news this often (its own protocol decides how
// often it is asked for a reading).
inline constexpr int REFERENCE_POLL_INTERVAL_MS = 100;

class ReferenceSession : public QObject {
    Q_OBJECT

public:
    // `device` and `worker` outlive the session; `clock` is the one the
    // transmitter's readings are stamped with too.
    ReferenceSession(ReferenceSettings settings, StabilitySettings stability, SerialDevice& device,
                     ExchangeWorker& worker, PauseService& clock, QObject* parent = nullptr);
    ~ReferenceSession() override;

    // Opens the port and starts polling; false when the port cannot be opened.
    bool start();
    void stop();
    bool running() const { return running_; }

    // One poll now, on the worker; the timer calls this.
    void poll();
    // A good reading of the transmitter, stamped with the shared clock.
    void addCapacitance(double picofarads);
    // The transmitter is no longer measured: its series starts afresh, so
    // an old stretch never counts towards stability.
    void clearCapacitance();

    const ReferenceSettings& settings() const { return settings_; }
    const StabilitySettings& stabilitySettings() const { return plateaus_.settings(); }
    const TrendSeries& dewPoints() const { return plateaus_.dewPoints(); }
    const TrendSeries& capacitances() const { return plateaus_.capacitances(); }
    const StabilityState& stability() const { return plateaus_.stability(); }
    std::optional<double> lastDewPoint() const { return lastDewPoint_; }
    // The last fault, until the next good reading; empty when there is none.
    const QString& fault() const { return fault_; }
    std::int64_t nowUs() const;

    // The plateau over the stability window, ending now.
    PlateauReading plateau() const;

    // Automatic capture: a new stable plateau raises plateauReached once.
    void setAutomatic(bool automatic) { automatic_ = automatic; }
    bool automatic() const { return automatic_; }
    // A capture was taken (by hand or automatically) at this dew point.
    void captured(double dewPointC) { plateaus_.captured(dewPointC); }

signals:
    // Anything shown changed: a reading, a fault, the stability.
    void changed();
    void plateauReached();
    // A good reading of the reference, stamped with the shared clock.
    void dewPointRead(std::int64_t atUs, double dewPointC);

private:
    void take(const std::vector<ReferenceEvent>& events, bool lost);
    void reassess();

    SerialDevice& device_;
    ExchangeWorker& worker_;
    PauseService& clock_;
    ReferenceSettings settings_;
    std::unique_ptr<ReferenceInstrument> instrument_;
    QTimer* timer_;
    bool running_ = false;
    bool polling_ = false;
    PlateauCapture plateaus_;
    std::optional<double> lastDewPoint_;
    QString fault_;
    bool automatic_ = false;
};

}  // namespace kaldra
