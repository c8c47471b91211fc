/*
 * Words the two explanations of a reading that is not current, both built on the time of the last
 * good one.
 */
#include "workflow/live_reading.h"

namespace kaldra {

namespace {
QString clockText(QTime time) {
    return time.toString(QStringLiteral("HH:mm:ss"));
}
}  // namespace

QString LiveReading::staleToolTip() const {
    if (current_) return {};
    // lastGood_ is kept when a new measurement starts, so the time named below may come from an
    // earlier one.
    if (!lastGood_) return QStringLiteral("Not current: no good reading yet.");
    return QStringLiteral("Not current: the last good reading was at %1.")
        .arg(clockText(*lastGood_));
}

QString LiveReading::captureRefusal() const {
    // current_ is not checked here: the caller asks isCurrent() first.
    if (!lastGood_)
        return QStringLiteral(
            "There is no current reading to capture.\rWait for the first reading of the "
            "measurement.");
    return QStringLiteral(
               "The live reading is not current: the last good reading was at %1.\rCapture "
               "takes it once the transmitter answers again.")
        .arg(clockText(*lastGood_));
}

}  // namespace kaldra
