// The unattended run of a station in virtual time: simulated transmitters
// with biases in one chamber that follows the generator with a lag, a
// reference hygrometer reading that chamber, and a records store in a
// temporary folder. The run is judged by what the transmitters hold at the
// end, by its journal, and by the deviations measured as found and as left.

#include "workflow/calibration_run.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <QTemporaryDir>
#include <cmath>
#include <mutex>

#include "calibration/calibration_evaluation.h"
#include "sim/line_peer.h"
#include "sim/plausible_transmitter.h"
#include "sim/simulated_port.h"
#include "sim/transmitter_simulator.h"
#include "sim/virtual_clock.h"
#include "tests/support/fake_reference_device.h"

namespace kaldra {
namespace {

// Builds a small station and drives whole calibration runs through it, without hardware.
// Station::start enters a run in the records store and returns its state; Station::run carries on
// with that state, or with one rebuilt from the journal, until the run completes, stops or aborts.
// One world clock ties the parts together: the generator callback sets the chamber at its time,
// and the reference and the transmitters' sensors read the chamber at that time. StepLog can
// request a stop after a given number of steps, which lets a test break a run off and resume it.
constexpr std::uint16_t LABORATORY = 7;
// Time constant of the lag: a step from 10 to -40 stands at -40 + 50 * exp(-1), about -21.6, after
// 2 minutes and at about -39.7 after 10.
constexpr double LAG_MINUTES = 2.0;

// The chamber follows the generator's latest set point with a first-order lag.
class GeneratedChamber {
public:
    void set(double minutes, double setPointC) {
        const std::lock_guard lock(mutex_);
        // Must come before the two assignments below, because at() still needs the old set point
        // and its time. The new curve then begins where the old one had got to, without a jump.
        startC_ = at(minutes);
        setMinutes_ = minutes;
        setPointC_ = setPointC;
    }
    double dewPointC(double minutes) {
        const std::lock_guard lock(mutex_);
        return at(minutes);
    }

private:
    // Takes no lock itself, since set() and dewPointC() call it while holding the mutex, which
    // cannot be locked twice by one thread.
    double at(double minutes) const {
        // A moment before the last set point reads as the starting value; a negative time would
        // make the exponential grow instead.
        const double since = std::max(minutes - setMinutes_, 0.0);
        return setPointC_ + (startC_ - setPointC_) * std::exp(-since / LAG_MINUTES);
    }

    std::mutex mutex_;
    double setMinutes_ = 0;
    // Start and set point are equal, so the chamber rests at 10 until the first set point arrives.
    double startC_ = 10.0;
    double setPointC_ = 10.0;
};

// 60e6 microseconds make a minute: 90,000,000 us gives 1.5.
double minutesOf(std::int64_t us) { return static_cast<double>(us) / 60e6; }

// One place: a transmitter whose stored calibration reads `biasC` above the
// chamber, behind its Interface, linked. Its exchanges run on a clock of
// their own (the writes run on threads of their own); its sensor sees the
// chamber at the run's moment.
struct Place : sim::LinePeer {
    // The port is named after the last digit of the serial number, 2104711 giving /dev/ttyUSB1, so
    // names stay distinct for up to ten consecutive numbers. The sensor keeps references to the
    // chamber and the world clock, and both must outlive the place.
    Place(std::int32_t serialNumber, double biasC, GeneratedChamber& chamber,
          sim::VirtualClock& world)
        : simulator(sim::makePlausibleTransmitter(sim::DEFAULT_DEVICE_TYPE, serialNumber)),
          port(clock, "/dev/ttyUSB" + std::to_string(serialNumber % 10), *this) {
        // Ignores the time it is handed, which belongs to the place's own clock, and asks the
        // world clock instead. The bias is added to the dew point before conversion to
        // capacitance. The wiggle of at most 0.01 is a function of time alone, so it is
        // repeatable.
        simulator.setSensor([&chamber, &world, biasC](std::int64_t) {
            const double minutes = minutesOf(world.nowUs());
            const double wiggle = 0.01 * std::sin(minutes * 37.0);
            return static_cast<std::int32_t>(
                std::lround(sim::sensorCapacitancePf(chamber.dewPointC(minutes) + biasC + wiggle)));
        });
        link();
    }

    // Also used to connect again after an unplugging; the session's port must be closed first.
    void link() {
        EXPECT_FALSE(session.openPort(portPath()));
        EXPECT_EQ(session.link(observer), LinkResult::Linked);
    }
    // Has to build the same name as the constructor gave the port, or openPort would look for
    // another one.
    std::string portPath() const {
        return "/dev/ttyUSB" + std::to_string(simulator.state().identity.serialNumber() % 10);
    }
    std::vector<std::uint8_t> receive(std::uint8_t byte, std::int64_t nowUs) override {
        return simulator.receive(byte, nowUs);
    }

    // The order of these members matters: the port uses the clock, the link uses both, and the
    // session uses the link, so each is built after what it refers to and destroyed before it.
    sim::VirtualClock clock;
    sim::TransmitterSimulator simulator;
    sim::SimulatedPort port;
    SerialLink link_{port, clock};
    TransmitterSession session{link_};
    ExchangeObserver observer;
};

class StepLog : public RunObserver {
public:
    void stepTaken(const std::string& line) override {
        steps.push_back(line);
        // Only sets the flag; the run itself decides where to stop. The flag is never cleared
        // here, so a resumed run needs a fresh RunControl.
        if (stopAfter && static_cast<int>(steps.size()) >= *stopAfter) control->stopRequested = true;
    }
    std::vector<std::string> steps;
    std::optional<int> stopAfter;
    // Not owned. Station::run sets it before the first step, which stepTaken relies on when
    // stopAfter is given.
    RunControl* control = nullptr;
};

RunProcedure fivePoints(AdjustRule adjust) {
    RunProcedure procedure;
    procedure.name = "Five points";
    procedure.asFoundPoints = {-40, -20, 0, 10, 20};
    procedure.asLeftPoints = procedure.asFoundPoints;
    procedure.adjust = adjust;
    // Ample for this chamber: even the 60 degree step from 20 down to -40 has shrunk to about
    // 0.00002 after 30 minutes, fifteen time constants.
    procedure.settleTimeoutMinutes = 30;
    return procedure;
}

// A station of places with the given biases, its instruments and its store.
class Station {
public:
    // Place i gets serial number 2104711 + i and bias i, so the tests can use one index for both.
    explicit Station(const std::vector<double>& biasesC)
        : reference_(world_, [this](double minutes) { return chamber_.dewPointC(minutes); }),
          instrument_(reference_, world_, ReferenceSettings{testing::REFERENCE_PATH}) {
        EXPECT_TRUE(instrument_.open());
        for (std::size_t i = 0; i < biasesC.size(); ++i)
            places_.push_back(std::make_unique<Place>(2104711 + static_cast<std::int32_t>(i),
                                                      biasesC[i], chamber_, world_));
    }

    // Each call opens the same file with the same key path, so a test can read what a run wrote
    // through a store of its own.
    std::unique_ptr<RecordsStore> openStore() const {
        RecordsAccess access;
        access.stationKey = QFileInfo(storeFile_).dir().filePath("Kaldra-station.key");
        return std::make_unique<RecordsStore>(RecordsLocation::fromText(storeFile_), "kaldra",
                                              access);
    }

    RunSetup setup(AdjustRule adjust, std::optional<double> toleranceC = std::nullopt) const {
        RunSetup setup;
        setup.procedure = fivePoints(adjust);
        setup.laboratory = LABORATORY;
        setup.date = QDate(2026, 12, 18);
        // Without a tolerance the conditions stay unset; the tests that always adjust use it so.
        if (toleranceC) {
            CalibrationConditions conditions;
            conditions.referenceUncertainty = 0.05;
            conditions.tolerance = toleranceC;
            setup.details.conditions = conditions;
        }
        return setup;
    }

    // Ports and sessions are filled in the same order, so an index means the same transmitter in
    // both. Expecting leftOut to be empty keeps the run's place numbers equal to the station's.
    RunState start(const RunSetup& setup) {
        std::vector<std::string> ports;
        std::vector<TransmitterSession*> sessions;
        for (auto& place : places_) {
            ports.push_back(place->portPath());
            sessions.push_back(&place->session);
        }
        std::vector<std::string> leftOut;
        const auto store = openStore();
        std::optional<StartedRun> started =
            startCalibrationRun(setup, ports, sessions, *store, silent_, leftOut);
        EXPECT_TRUE(started);
        EXPECT_TRUE(leftOut.empty());
        return started->state;
    }

    // Updates the caller's state in place, so the tests can inspect decisions and writes
    // afterwards. The sessions must be in the order start() used.
    RunOutcome run(RunState& state, StepLog& log, RunControl& control) {
        std::vector<TransmitterSession*> sessions;
        for (auto& place : places_) sessions.push_back(&place->session);
        RunServices services{
            instrument_,
            [this](double dewPointC) {
                // The generator accepts the set point at once, while the chamber only begins to
                // move towards it from this moment.
                chamber_.set(minutesOf(world_.nowUs()), dewPointC);
                return GeneratorReply{true, dewPointC, {}};
            },
            world_,
            [this] { return openStore(); },
            [](RecordsStore&, const RunState& state, int place) {
                // No document is made: the certificate merely points at the as-found record and
                // carries a predictable number, such as T-0 for the first place.
                return RunCertificate{place, state.setup.places[static_cast<std::size_t>(place)]
                                                 .asFoundRecord,
                                      "T-" + std::to_string(place), "certificate.pdf"};
            },
            [this](int) -> ExchangeObserver& { return silent_; }};
        log.control = &control;
        CalibrationRun run(state, sessions, services, log, control);
        return run.run();
    }

    Place& place(std::size_t i) { return *places_[i]; }

private:
    // Declared first because storeFile_ is built from it, and so that the folder is removed last,
    // after the members that follow are gone.
    QTemporaryDir folder_;
    QString storeFile_ = folder_.filePath("records.sqlite");
    sim::VirtualClock world_;
    GeneratedChamber chamber_;
    testing::FakeReferenceDevice reference_;
    ReferenceInstrument instrument_;
    // Held by pointer because each port refers back to its Place, whose address must not change
    // when the vector grows.
    std::vector<std::unique_ptr<Place>> places_;
    ExchangeObserver silent_;
};

// Applies to each pass the calibration the transmitter held during it: the one found for the first
// pass, the one left for the second.
std::vector<double> deviations(const RunState& state, const RecordsStore& store, RunPass pass,
                               int place) {
    const std::optional<CalibrationImage> calibration =
        pass == RunPass::AsFound ? calibrationFound(store, state, place)
                                 : calibrationLeft(store, state, place);
    EXPECT_TRUE(calibration);
    std::vector<double> values;
    for (const PlateauDeviation& deviation : plateauDeviations(state, pass, place, *calibration)) {
        EXPECT_TRUE(deviation.deviationC);
        // A missing deviation becomes 99, far outside the limits the tests allow, so the
        // comparison fails as well without an exception.
        values.push_back(deviation.deviationC.value_or(99));
    }
    return values;
}

TEST(CalibrationRun, AdjustsEveryPlaceAndMeasuresItAsLeftWithinATenth) {
    const std::vector<double> biases = {0.5, 0.7, 0.9, 1.2};
    Station station(biases);
    RunState state = station.start(station.setup(AdjustRule::Always));
    StepLog log;
    RunControl control;

    const RunOutcome outcome = station.run(state, log, control);

    ASSERT_EQ(outcome.end, RunEnd::Completed) << outcome.text;
    const auto store = station.openStore();
    for (int place = 0; place < 4; ++place) {
        SCOPED_TRACE(place);
        // The failure's reason is only looked up when the check fails, that is, when the place is
        // no longer active and has a failure to name.
        EXPECT_TRUE(state.active(place)) << state.failureOf(place)->reason;
        ASSERT_TRUE(state.writeOf(place) && state.writeOf(place)->verified);
        const std::optional<CalibrationRecord> written = store->record(*state.writeOf(place)->record);
        EXPECT_EQ(station.place(place).simulator.state().image, written->sentImage);
        for (const double deviation : deviations(state, *store, RunPass::AsFound, place))
            EXPECT_NEAR(deviation, biases[static_cast<std::size_t>(place)], 0.2);
        for (const double deviation : deviations(state, *store, RunPass::AsLeft, place))
            EXPECT_NEAR(deviation, 0.0, 0.1);
        EXPECT_EQ(state.certificateOf(place)->number, "T-" + std::to_string(place));
    }
    // The journal tells the same run, every plateau once.
    const RunState journal = resumedRunState(*store, state.runId);
    EXPECT_TRUE(journal.ended);
    // Five points in two passes; a plateau is shared by all four places, so the count does not
    // grow with them.
    EXPECT_EQ(journal.plateaus.size(), 10u);
    EXPECT_EQ(journal.certificates.size(), 4u);
    EXPECT_TRUE(store->verifyRecords().intact());
}

TEST(CalibrationRun, LeavesAPlaceWithinToleranceAsFound) {
    // With a tolerance of 0.3 the first place, 0.9 off, must be adjusted, while the second, with
    // only the wiggle, must not.
    Station station({0.9, 0.0});
    RunState state = station.start(station.setup(AdjustRule::WhenOutOfTolerance, 0.3));
    const CalibrationImage before = station.place(1).simulator.state().image;
    StepLog log;
    RunControl control;

    ASSERT_EQ(station.run(state, log, control).end, RunEnd::Completed);

    EXPECT_TRUE(state.decisionOf(0)->adjust);
    EXPECT_TRUE(state.writeOf(0)->verified);
    EXPECT_FALSE(state.decisionOf(1)->adjust);
    EXPECT_EQ(state.decisionOf(1)->reason, NOT_ADJUSTED_WITHIN_TOLERANCE_TEXT);
    EXPECT_FALSE(state.writeOf(1));
    EXPECT_EQ(station.place(1).simulator.state().image, before);
    // A place that is not written still gets its certificate.
    EXPECT_TRUE(state.certificateOf(1));
}

// A run stopped after any step goes on from its journal to the same end:
// every plateau taken once, every place written once.
TEST(CalibrationRun, ResumesFromItsJournalAfterAStopAtAnyStep) {
    for (const int stopAfter : {1, 3, 7, 12, 14, 17, 22}) {
        SCOPED_TRACE(stopAfter);
        // A new station for each stop gives every case its own folder, journal and unadjusted
        // transmitters.
        Station station({0.6, 1.1});
        RunState state = station.start(station.setup(AdjustRule::Always));
        StepLog log;
        log.stopAfter = stopAfter;
        RunControl control;
        const RunOutcome first = station.run(state, log, control);
        // The run may finish before the requested stop takes effect; then there is nothing to
        // resume.
        if (first.end == RunEnd::Completed) continue;
        ASSERT_EQ(first.end, RunEnd::Stopped) << first.text;

        const auto store = station.openStore();
        // Rebuilt from the store alone, as after a restart, while the simulated transmitters keep
        // what they held at the stop.
        RunState resumed = resumedRunState(*store, state.runId);
        StepLog again;
        RunControl goOn;
        ASSERT_EQ(station.run(resumed, again, goOn).end, RunEnd::Completed);

        const RunState journal = resumedRunState(*store, state.runId);
        EXPECT_EQ(journal.plateaus.size(), 10u);
        EXPECT_EQ(journal.writes.size(), 2u);
        EXPECT_EQ(journal.certificates.size(), 2u);
        EXPECT_TRUE(journal.failures.empty());
        EXPECT_TRUE(store->verifyRecords().intact());
    }
}

// The program killed while it wrote: the write's record stands without a
// verified outcome, and the transmitter holds part of it. Resumed, the run
// gives the transmitter back what it was found with before writing again.
TEST(CalibrationRun, AWriteCutOffBeforeItsEntryIsUndoneThenWrittenAgain) {
    Station station({0.8});
    RunState state = station.start(station.setup(AdjustRule::Always));
    StepLog log;
    RunControl control;
    // Three lines for each of five as-found points, then the decision.
    log.stopAfter = 16;
    ASSERT_EQ(station.run(state, log, control).end, RunEnd::Stopped);
    ASSERT_TRUE(state.decisionOf(0) && !state.writeOf(0));
    Place& place = station.place(0);
    const CalibrationImage found = place.simulator.state().image;
    const WritePlan plan = planWrite(plateauTable(state, 0), state.setup.places[0].sensorId);
    // Counted on the place's own clock, on which its exchanges run: the line goes 16 seconds after
    // this moment, in the middle of the write.
    place.port.unplugAt(place.clock.nowUs() + 16'000'000);
    {
        const auto store = station.openStore();
        // Calls the session directly rather than through the run, so the store gets a write record
        // but the run's journal has no entry for it.
        const WriteReport cut = place.session.write(
            place.observer, [&]() -> RecordsStore& { return *store; },
            WriteRequest{plan, LABORATORY, state.setup.date, {}, false});
        ASSERT_TRUE(cut.lostDuringWrite()) << cut.text;
    }
    // Shows that the cut came after the first changes reached the transmitter; otherwise there
    // would be nothing to undo.
    ASSERT_NE(place.simulator.state().image, found);
    // Plugged in again after the program was started again: the transmitter
    // has long given up the block it was receiving.
    place.clock.advanceUs(60'000'000);
    place.port.attach(place.portPath(), {&place});
    place.session.closePort();
    place.link();

    const auto store = station.openStore();
    RunState resumed = resumedRunState(*store, state.runId);
    StepLog again;
    RunControl goOn;
    ASSERT_EQ(station.run(resumed, again, goOn).end, RunEnd::Completed);

    ASSERT_TRUE(resumed.writeOf(0) && resumed.writeOf(0)->verified);
    std::vector<RecordKind> kinds;
    // The history comes newest first; inserting at the front turns it into the order of events.
    for (const CalibrationRecord& record : store->history(place.simulator.state().identity.serialNumber()))
        kinds.insert(kinds.begin(), record.kind);
    // In order: the reading at the start, the write cut off, the undoing of it, and the write that
    // succeeded.
    EXPECT_EQ(kinds, (std::vector<RecordKind>{RecordKind::Read, RecordKind::Write,
                                              RecordKind::Restore, RecordKind::Write}));
    const std::optional<CalibrationRecord> rewritten = store->record(*resumed.writeOf(0)->record);
    // Its as-found copy is the calibration the run found, not the cut one.
    EXPECT_EQ(rewritten->foundImage, found);
    EXPECT_EQ(place.simulator.state().image, rewritten->sentImage);
}

TEST(CalibrationRun, AbortEndsTheRunAndTheJournalSaysSo) {
    Station station({0.6});
    RunState state = station.start(station.setup(AdjustRule::Always));
    StepLog log;
    RunControl control;
    // Requested before the run begins, so it must end without taking a single plateau.
    control.abortRequested = true;

    EXPECT_EQ(station.run(state, log, control).end, RunEnd::Aborted);

    const auto store = station.openStore();
    const RunState journal = resumedRunState(*store, state.runId);
    EXPECT_TRUE(journal.ended);
    EXPECT_TRUE(journal.plateaus.empty());
    // Unlike a stopped run, an aborted one is closed in its journal, so resuming it finds no work
    // left.
    EXPECT_EQ(nextStep(journal).step, RunStep::End);
}

}  // namespace
}  // namespace kaldra
