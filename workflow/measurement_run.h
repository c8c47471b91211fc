#pragma once
// A live measurement run without the window: the transmitter is switched to
// measuring, asked for a reading once a tick, and switched back whatever ends
// the run, so it is never left measuring.

#include <cstdint>
#include <functional>
#include <optional>

#include "workflow/transmitter_session.h"

namespace kaldra {

struct MeasurementTally {
    int ticks = 0;   // Measure exchanges made
    int missed = 0;  // of those, the ones without a whole reply
    bool interfaceLost = false;  // the run ended because the Interface went away
};

// Waits for the next tick; false when the run is to end instead.
using TickWait = std::function<bool()>;
// Gets each tick's reading (nothing for a missing or short reply); false when
// the run is to end, for instance because nobody reads the output any more.
using ReadingSink = std::function<bool(std::optional<std::int32_t> picofarads)>;

// Sends Start Measurement now and Stop Measurement when the object ends,
// however the run ends.
class MeasuringTransmitter {
public:
    explicit MeasuringTransmitter(TransmitterSession& session);
    ~MeasuringTransmitter();
    MeasuringTransmitter(const MeasuringTransmitter&) = delete;
    MeasuringTransmitter& operator=(const MeasuringTransmitter&) = delete;

private:
    TransmitterSession& session_;
};

// tickCount 0: until awaitTick or report ends the run.
MeasurementTally runMeasurement(TransmitterSession& session, int tickCount,
                                const TickWait& awaitTick, const ReadingSink& report);

}  // namespace kaldra
