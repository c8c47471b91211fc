#pragma once
// Whether the live capacitance the window shows is current. A reading is
// current only while the last measurement of the running measurement got a
// whole reply; after a missing or short reply, and at the start of a new
// measurement (the field still shows an older reading), it is not, and
// Capture must not take it as a reference point.

#include <QString>
#include <QTime>
#include <optional>

namespace kaldra {

class LiveReading {
public:
    // A new measurement starts: what the field shows is from before.
    void startMeasurement() { current_ = false; }
    void goodReading(QTime at) {
        current_ = true;
        lastGood_ = at;
    }
    void missedReading() { current_ = false; }

    bool isCurrent() const { return current_; }
    // The tooltip of a reading that is not current; empty while it is.
    QString staleToolTip() const;
    // Why Capture refuses the reading.
    QString captureRefusal() const;

private:
    bool current_ = false;
    std::optional<QTime> lastGood_;
};

inline constexpr const char* CAPTURE_REFUSED_CAPTION = "Capture";

}  // namespace kaldra
