/*
 * Takes a reading per tick and tallies ticks and misses; the guard object stops the measuring in
 * its destructor, so a break or an exception ends it too.
 */
#include "workflow/measurement_run.h"

namespace kaldra {

MeasuringTransmitter::MeasuringTransmitter(TransmitterSession& session) : session_(session) {
    session_.startMeasuring();
}

MeasuringTransmitter::~MeasuringTransmitter() {
    session_.stopMeasuring();
}

MeasurementTally runMeasurement(TransmitterSession& session, int tickCount,
                                const TickWait& awaitTick, const ReadingSink& report) {
    MeasurementTally tally;
    const MeasuringTransmitter measuring(session);
    while (tickCount == 0 || tally.ticks < tickCount) {
        if (!awaitTick()) break;
        const Measured measured = session.measure();
        // Tested before the counting, so the exchange that lost the Interface is in neither ticks
        // nor missed.
        if (session.interfaceLost()) {
            tally.interfaceLost = true;
            break;
        }
        ++tally.ticks;
        if (!measured.picofarads) ++tally.missed;
        if (!report(measured.picofarads)) break;
    }
    return tally;
}

}  // namespace kaldra
