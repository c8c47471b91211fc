// The transmitter session against the in-process simulator in virtual time:
// what it knows of the transmitter follows its exchanges, a port that goes
// away is seen from outside the exchange, and a measurement run always
// switches the transmitter back from measuring.

#include "workflow/transmitter_session.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "calibration/image_decoding.h"
#include "sim/plausible_transmitter.h"
#include "sim/simulated_port.h"
#include "sim/transmitter_simulator.h"
#include "sim/virtual_clock.h"
#include "workflow/measurement_run.h"
#include "tests/support/test_station_key.h"

namespace kaldra {
namespace {

constexpr const char* PORT = "/dev/ttyUSB0";

// A session wired straight to a simulator with serial number 4711. The members are declared in the
// order they depend on each other: clock and simulator before the port, then the line, then the
// session.
struct SessionOnSimulator {
    SessionOnSimulator() : simulator(sim::makePlausibleTransmitter(13021, 4711)) {}

    sim::VirtualClock clock;
    sim::TransmitterSimulator simulator;
    sim::SimulatedPort port{clock, PORT, simulator};
    SerialLink line{port, clock};
    TransmitterSession session{line};
    ExchangeObserver quiet;
};

// The store is opened at the first call and reused by later ones. The unique_ptr is captured by
// reference and has to outlive the returned function; the file name is copied.
RecordsOnDemand storeIn(std::unique_ptr<RecordsStore>& store, const QString& file) {
    return [&store, file]() -> RecordsStore& {
        if (!store) store = std::make_unique<RecordsStore>(RecordsLocation::fromText(file), "kaldra", testStationAccess());
        return *store;
    };
}

// Walks calibrationHeld() through its changes: empty after linking, filled by a read, emptied by a
// failed verification, filled by a verified write, emptied by closing the port.
TEST(TransmitterSession, KnowsWhatTheTransmitterHoldsOnlyWhileItIsSure) {
    QTemporaryDir folder;
    std::unique_ptr<RecordsStore> store;
    const RecordsOnDemand records = storeIn(store, folder.filePath("records.sqlite"));
    SessionOnSimulator s;
    ASSERT_FALSE(s.session.openPort(PORT));
    ASSERT_EQ(s.session.link(s.quiet), LinkResult::Linked);
    EXPECT_TRUE(s.session.linked());
    EXPECT_EQ(s.session.identity().serialNumber(), 4711);
    EXPECT_FALSE(s.session.calibrationHeld()) << "nothing read yet";

    const ReadReport read = s.session.read(s.quiet, records, 7);
    ASSERT_EQ(read.status, ReadStatus::Loaded);
    ASSERT_TRUE(s.session.calibrationHeld());
    EXPECT_EQ(*s.session.calibrationHeld(), s.simulator.state().image);

    // A write whose read-back differs leaves the calibration unknown.
    CalibrationTable table('.');
    // The table comes from the transmitter's own image, so the plan below has real data and the
    // matching sensor ID. The same plan serves both writes, which leaves the corrupted read-back
    // as the only difference between them.
    const std::string sensorId = decodeImageIntoTable(read.image, table);
    s.simulator.faults().corruptReadback = true;
    const WritePlan plan = planWrite(table, sensorId);
    const WriteReport failed =
        s.session.write(s.quiet, records, {plan, 7, QDate(2026, 12, 18), {}});
    ASSERT_EQ(failed.status, WriteStatus::VerificationFailed) << failed.text;
    EXPECT_FALSE(s.session.calibrationHeld());

    // A verified one leaves what was sent, and the identity it wrote.
    s.simulator.faults().corruptReadback = false;
    const WriteReport verified =
        s.session.write(s.quiet, records, {plan, 7, QDate(2026, 12, 18), {}});
    ASSERT_TRUE(verified.verified()) << verified.text;
    ASSERT_TRUE(s.session.calibrationHeld());
    EXPECT_EQ(*s.session.calibrationHeld(), s.simulator.state().image);
    // The session's identity follows the verified write without linking again; 7 is the laboratory
    // given in the write request.
    EXPECT_EQ(s.session.identity().lastCalibrationLaboratory(), 7);

    s.session.closePort();
    EXPECT_FALSE(s.session.linked());
    EXPECT_FALSE(s.session.calibrationHeld());
}

TEST(TransmitterSession, APortThatWentAwayIsSeenFromOutsideTheExchange) {
    SessionOnSimulator s;
    ASSERT_FALSE(s.session.openPort(PORT));
    ASSERT_EQ(s.session.link(s.quiet), LinkResult::Linked);
    s.session.startMeasuring();
    // A first reading that succeeds shows that the later empty one comes from the unplugging and
    // not from the setup.
    EXPECT_TRUE(s.session.measure().picofarads);
    EXPECT_FALSE(s.session.interfaceLost());

    // Unplugging at the current virtual time means the very next exchange finds no port. measure()
    // then reports an empty reading, and interfaceLost() tells why.
    s.port.unplugAt(s.clock.nowUs());
    EXPECT_FALSE(s.session.measure().picofarads);
    EXPECT_TRUE(s.session.interfaceLost());

    s.session.closePort();
    EXPECT_FALSE(s.session.interfaceLost()) << "a closed port is no longer lost";
}

TEST(MeasurementInterval, TenReadingsAWindowButNeverMoreThanTwoASecond) {
    const std::pair<double, int> cases[] = {
        {3.0, MEASUREMENT_INTERVAL_MS},   // a laboratory's window of minutes
        {0.5, MEASUREMENT_INTERVAL_MS},   // exactly ten readings at the usual interval
        {0.4, 2400},                      // ten readings in 24 s
        {0.05, 500},                      // a sped-up chamber: two a second at most
    };
    for (const auto& [minutes, intervalMs] : cases)
        EXPECT_EQ(measurementIntervalMs(minutes), intervalMs) << minutes << " minutes";
}

// Ticks count from 1, so a 0 in stopBeforeTick or outputLostAtTick matches no tick and switches
// that event off.
struct MeasurementCase {
    const char* what;
    int tickCount;           // 0: until stopped
    int stopBeforeTick;      // the tick whose wait is interrupted; 0: never
    int outputLostAtTick;    // the reading that cannot be printed; 0: never
    bool transmitterSilent;  // no replies at all
    int expectedTicks;
    int expectedMissed;
};

TEST(MeasurementRun, TheTransmitterIsAlwaysSwitchedBackFromMeasuring) {
    // A stop before tick 3 leaves two ticks, because the interrupted wait takes no reading. Output
    // lost at tick 2 also gives two, because that reading was already taken when printing failed.
    const std::vector<MeasurementCase> cases = {
        {"three readings asked", 3, 0, 0, false, 3, 0},
        {"interrupted while waiting", 0, 3, 0, false, 2, 0},
        {"interrupted before the first reading", 5, 1, 0, false, 0, 0},
        {"output gone", 0, 0, 2, false, 2, 0},
        {"no replies", 2, 0, 0, true, 2, 2},
    };
    for (const MeasurementCase& c : cases) {
        // A new simulator for each case starts the command counts at zero. The port is opened but
        // not linked, so the commands counted below come from the measurement run alone.
        SessionOnSimulator s;
        ASSERT_FALSE(s.session.openPort(PORT)) << c.what;
        if (c.transmitterSilent) s.simulator.faults().noReply = true;

        int tick = 0;
        std::vector<std::int32_t> readings;
        // Stands in for the real wait: it moves the virtual clock on by one interval and counts
        // the tick before comparing, so the first wait is tick 1. Returning false ends the run.
        const auto awaitTick = [&] {
            s.clock.advanceUs(std::int64_t{MEASUREMENT_INTERVAL_MS} * 1000);
            return ++tick != c.stopBeforeTick;
        };
        // A missed reading arrives as an empty optional and is not collected. Returning false
        // tells the run that its output is gone.
        const auto report = [&](std::optional<std::int32_t> picofarads) {
            if (picofarads) readings.push_back(*picofarads);
            return tick != c.outputLostAtTick;
        };
        const MeasurementTally tally = runMeasurement(s.session, c.tickCount, awaitTick, report);

        EXPECT_EQ(tally.ticks, c.expectedTicks) << c.what;
        EXPECT_EQ(tally.missed, c.expectedMissed) << c.what;
        // Each tick gives either a reading or a miss: with no replies, 2 ticks less 2 missed
        // leaves 0 readings.
        EXPECT_EQ(readings.size(), static_cast<std::size_t>(c.expectedTicks - c.expectedMissed))
            << c.what;
        // Holds for every case: one 'M' to start, one 'A' per tick, one 'm' to end. Even a run
        // interrupted before its first reading sends 'M' and 'm', and a silent transmitter gets no
        // repeated commands.
        EXPECT_EQ(s.simulator.commandCount('M'), 1u) << c.what;
        EXPECT_EQ(s.simulator.commandCount('A'), static_cast<std::size_t>(c.expectedTicks))
            << c.what;
        EXPECT_EQ(s.simulator.commandCount('m'), 1u) << c.what;
        EXPECT_FALSE(s.simulator.measuring()) << c.what;
        // The count alone would not show the order; the last byte on the wire must be the switch
        // back.
        EXPECT_EQ(s.port.writtenValues().back(), 'm') << c.what;
    }
}

}  // namespace
}  // namespace kaldra
