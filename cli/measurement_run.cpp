/*
 * Measures over a serial link, one reading a tick, with a guard object that starts measuring and
 * stops it when the loop is left.
 */
#include "cli/measurement_run.h"

#include "transmitter/transmitter_operations.h"

namespace kaldra::cli {

MeasuringTransmitter::MeasuringTransmitter(SerialLink& link) : link_(link) {
    startMeasurement(link_);
}

MeasuringTransmitter::~MeasuringTransmitter() {
    stopMeasurement(link_);
}

MeasurementTally runMeasurement(SerialLink& link, int tickCount, const TickWait& awaitTick,
                                const ReadingSink& report) {
    MeasurementTally tally;
    MeasurementReply reply;
    const MeasuringTransmitter measuring(link);
    // A tickCount of 0 sets no limit; the tick wait, the sink or a lost link then ends the run.
    while (tickCount == 0 || tally.ticks < tickCount) {
        if (!awaitTick()) break;
        const std::optional<std::int32_t> picofarads = measure(link, reply);
        // Tested before counting, so a lost link adds neither a tick nor a miss.
        if (link.lost()) {
            tally.interfaceLost = true;
            break;
        }
        ++tally.ticks;
        if (!picofarads) ++tally.missed;
        if (!report(picofarads)) break;
    }
    return tally;
}

}  // namespace kaldra::cli
