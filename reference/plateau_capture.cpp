#include "reference/plateau_capture.h"

#include <cmath>

namespace kaldra {

PlateauReading capturePlateau(const TrendSeries& reference, const TrendSeries& capacitance,
                              double windowMinutes, std::int64_t nowUs) {
    PlateauReading reading;
    reading.toUs = nowUs;
    reading.fromUs = nowUs - windowUs(StabilitySettings{windowMinutes, 0, 0});
    reading.dewPoint = reference.statistics(reading.fromUs, reading.toUs);
    reading.capacitance = capacitance.statistics(reading.fromUs, reading.toUs);
    return reading;
}

void PlateauWatcher::observe(double dewPointC) {
    if (lastCaptureC_ && std::fabs(dewPointC - *lastCaptureC_) > NEW_PLATEAU_DISTANCE_C)
        leftLastCapture_ = true;
}

bool PlateauWatcher::isNewPlateau(const StabilityState& state) const {
    return state.stable && (!lastCaptureC_ || leftLastCapture_);
}

void PlateauWatcher::captured(double dewPointC) {
    lastCaptureC_ = dewPointC;
    leftLastCapture_ = false;
}

}  // namespace kaldra
