/*
 * Carries a calibration run over several transmitters from the first as-found point to the
 * certificates. startCalibrationRun reads every transmitter, keeps those whose read was recorded,
 * and begins the journal. CalibrationRun::run then asks nextStep what the run state still lacks
 * and does that step, over and over, until the end. Steps journal their results, and later steps
 * and a resumed run go by that state, so finished work is skipped. A place that fails is journaled
 * as failed and the others carry on, while a fault of the generator, the reference or the records
 * ends the call.
 */
#include "workflow/calibration_run.h"

#include <algorithm>
#include <cmath>

#include "calibration/calibration_evaluation.h"
#include "calibration/measurement_uncertainty.h"
#include "reference/plateau_capture.h"
#include "reference/stability.h"
#include "workflow/measurement_run.h"
#include "workflow/station.h"

namespace kaldra {

namespace {

// The reference instrument wants to be polled about this often.
constexpr std::int64_t REFERENCE_POLL_US = 100'000;
constexpr std::int64_t PROGRESS_INTERVAL_US = 1'000'000;
// A transmitter that misses this many readings in a row has stopped answering.
constexpr int MISSED_READINGS_TO_FAIL = 5;
// Paused, the run looks this often whether it may go on.
constexpr int PAUSED_LOOK_MS = 100;

// Takes the index from 0 and shows it from 1: index 0 reads "Place 1".
std::string placeName(const RunState& state, int place) {
    const RunPlace& of = state.setup.places[static_cast<std::size_t>(place)];
    return "Place " + std::to_string(place + 1) + " (" + of.port + ", serial number " +
           std::to_string(of.serialNumber) + ")";
}

// Halves go away from zero, so -0.25 becomes -0.3 and 0.25 becomes 0.3.
double roundedToTenth(double value) { return std::round(value * 10.0) / 10.0; }

// The write reported for a place that left the run: its text in one line.
std::string oneLine(std::string text) {
    // Each character is replaced on its own, so a "\r\n" pair leaves two spaces.
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace

// The point index counts from 0 and must be valid for the pass, as it is used unchecked: index 2
// of 5 points reads "point 3 of 5".
std::string pointText(const RunState& state, RunPass pass, int point) {
    const std::vector<double>& points = state.points(pass);
    return "point " + std::to_string(point + 1) + " of " + std::to_string(points.size()) + " (" +
           fixedDecimalText(points[static_cast<std::size_t>(point)], 2) + " °C)";
}

// --- deviations, the table and the decision --------------------------------

std::vector<PlateauDeviation> plateauDeviations(const RunState& state, RunPass pass, int place,
                                                const CalibrationImage& calibration) {
    // Gives one entry for each captured point that this place took part in, in point order. Points
    // not yet captured, or captured after the place had dropped out, are left out, so an entry's
    // position is not its point number.
    std::vector<PlateauDeviation> deviations;
    for (int point = 0; point < static_cast<int>(state.points(pass).size()); ++point) {
        const RunPlateau* plateau = state.plateau(pass, point);
        const PlacePlateau* share = plateau ? plateau->of(place) : nullptr;
        if (!share) continue;
        PlateauDeviation deviation{point, plateau->reference.mean, share->capacitance.mean, {}};
        try {
            const float dewPoint =
                calibratedDewPoint(calibration, static_cast<float>(share->capacitance.mean));
            // Positive when the calibration reads above the reference: -39.8 against a reference
            // of -40.0 gives +0.2.
            deviation.deviationC = static_cast<double>(dewPoint) - plateau->reference.mean;
        } catch (const std::exception&) {
            // A damaged calibration gives no value here; the certificate says so.
        }
        deviations.push_back(deviation);
    }
    return deviations;
}

// Builds the place's table for its new calibration from the as-found plateaus alone. The as-left
// ones are measured after the write and must not feed the model they check.
CalibrationTable plateauTable(const RunState& state, int place) {
    std::vector<const RunPlateau*> plateaus;
    for (const RunPlateau& plateau : state.plateaus)
        if (plateau.pass == RunPass::AsFound && plateau.of(place)) plateaus.push_back(&plateau);
    // Rows go in by rising reference dew point, whatever order the procedure visited the points
    // in. The pointers refer into state.plateaus, which does not change here.
    std::sort(plateaus.begin(), plateaus.end(), [](const RunPlateau* a, const RunPlateau* b) {
        return a->reference.mean < b->reference.mean;
    });
    CalibrationTable table('.');
    int row = CalibrationTable::FIRST_DATA_ROW;
    for (const RunPlateau* plateau : plateaus) {
        PlateauReading reading;
        reading.dewPoint = plateau->reference;
        reading.capacitance = plateau->of(place)->capacitance;
        putPlateau(table, row++, reading);
    }
    return table;
}

// Applies the procedure's rule to one place. Always and Never settle it without looking at the
// deviations. Otherwise the place is adjusted at the first point that has no value or does not
// pass, and also when no tolerance is stated to judge by.
RunDecision decideAdjustment(const RunState& state, int place,
                             const std::vector<PlateauDeviation>& asFound) {
    switch (state.setup.procedure.adjust) {
        case AdjustRule::Always:
            return {place, true, ADJUSTED_TEXT};
        case AdjustRule::Never:
            return {place, false, NOT_ADJUSTED_BY_PROCEDURE_TEXT};
        case AdjustRule::WhenOutOfTolerance:
            break;
    }
    const std::optional<CalibrationConditions>& conditions = state.setup.details.conditions;
    if (!conditions || !conditions->tolerance)
        return {place, true, "Adjusted (the laboratory profile states no tolerance)"};
    UncertaintyBudget budget;
    budget.referenceExpanded = conditions->referenceUncertainty;
    budget.chamber = conditions->chamberUncertainty;
    budget.resolution = conditions->resolution;
    const double uncertainty = statedUncertainty(expandedUncertainty(budget));
    for (const PlateauDeviation& deviation : asFound) {
        if (!deviation.deviationC)
            return {place, true, "Adjusted (as found gives no value at a point)"};
        // Judges the deviation rounded to a tenth of a degree, so 0.24 is tested as 0.2.
        const Conformity verdict = conformityOf(roundedToTenth(*deviation.deviationC),
                                                uncertainty, *conditions->tolerance,
                                                conditions->decisionRule);
        // Any verdict other than Pass leads to an adjustment, not just a clear failure.
        if (verdict != Conformity::Pass)
            return {place, true, "Adjusted (as found outside the tolerance)"};
    }
    return {place, false, NOT_ADJUSTED_WITHIN_TOLERANCE_TEXT};
}

// --- starting and resuming -------------------------------------------------

namespace {

// One place's read at the start, on a thread of its own with a connection
// of its own to the store.
struct StartingRead {
    ReadReport report;
    std::string fault;
};

// Exceptions end up as text in fault, so a place that cannot be read does not take the reads of
// the others down with it.
StartingRead readAtStart(TransmitterSession& session, const RecordsStore& store,
                         ExchangeObserver& observer, std::uint16_t laboratory) {
    StartingRead read;
    try {
        // Opened inside the job, so that reads going on side by side do not share the caller's
        // connection.
        RecordsStore own(store.location(), store.program(), store.access());
        read.report = session.read(
            observer, [&]() -> RecordsStore& { return own; }, laboratory);
    } catch (const std::exception& error) {
        read.fault = error.what();
    }
    return read;
}

}  // namespace

// The entries of ports and sessions belong together by index. Each place that cannot join adds a
// line to leftOut; when none can, nothing is returned and no journal is begun.
std::optional<StartedRun> startCalibrationRun(RunSetup setup,
                                              const std::vector<std::string>& ports,
                                              const std::vector<TransmitterSession*>& sessions,
                                              RecordsStore& store, ExchangeObserver& observer,
                                              std::vector<std::string>& leftOut) {
    // Sized before the jobs start: each job writes its own element, and the vector must not move
    // meanwhile.
    std::vector<StartingRead> reads(sessions.size());
    std::vector<std::function<void()>> jobs;
    for (std::size_t i = 0; i < sessions.size(); ++i)
        jobs.emplace_back([&, i] {
            reads[i] = readAtStart(*sessions[i], store, observer, setup.laboratory);
        });
    runAtOnce(jobs);
    StartedRun started;
    // Filled anew from what was actually read. Places and started.sessions grow together, so they
    // share an index, which may differ from the one in ports: if the first of three ports fails,
    // the second becomes place index 0.
    setup.places.clear();
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const ReadReport& read = reads[i].report;
        // A calibration that loaded but was not recorded does not do either: the run later needs
        // that record for the as-found deviations and for writing the calibration back.
        if (!reads[i].fault.empty() || read.status != ReadStatus::Loaded || !read.recordId) {
            const std::string why = !reads[i].fault.empty()      ? reads[i].fault
                                    : read.status == ReadStatus::Loaded
                                        ? read.notRecordedText.value_or(read.failureText)
                                        : read.failureText;
            leftOut.push_back(ports[i] + ": its calibration could not be read and recorded: " +
                              oneLine(why));
            continue;
        }
        RunPlace place;
        place.port = ports[i];
        place.deviceType = sessions[i]->identity().deviceType();
        place.serialNumber = sessions[i]->identity().serialNumber();
        place.sensorId = read.image.sensorIdText();
        place.asFoundRecord = *read.recordId;
        setup.places.push_back(place);
        started.sessions.push_back(sessions[i]);
    }
    if (setup.places.empty()) return std::nullopt;
    started.state.setup = std::move(setup);
    // Comes after the state holds its final setup, since the journal is begun from that state.
    RunJournal(store, started.state).begin();
    return started;
}

// Looks for an active place that was to be adjusted and has no write entry. That also fits a run
// stopped just before its writes began, hence "may".
bool mayHoldCutOffWrite(const RunState& state) {
    for (int place = 0; place < state.placeCount(); ++place)
        if (state.active(place) && state.decisionOf(place) && state.decisionOf(place)->adjust &&
            !state.writeOf(place))
            return true;
    return false;
}

// Rebuilds the state from the journal entries alone. A run number without entries throws instead
// of giving an empty run.
RunState resumedRunState(const RecordsStore& store, std::int64_t runId) {
    const std::vector<RunEntry> entries = store.runEntries(runId);
    if (entries.empty())
        throw RunJournalError("There is no run " + std::to_string(runId) + " in the records");
    return runStateFrom(entries);
}

// --- the run ---------------------------------------------------------------

CalibrationRun::CalibrationRun(RunState& state, std::vector<TransmitterSession*> sessions,
                               RunServices& services, RunObserver& observer, RunControl& control)
    : state_(state),
      sessions_(std::move(sessions)),
      services_(services),
      observer_(observer),
      control_(control) {
    // Gives every place an element, so the vector can be indexed by place number. A place without
    // a session holds null, and run() fails it as not linked if it is still active.
    sessions_.resize(static_cast<std::size_t>(state_.placeCount()), nullptr);
}

CalibrationRun::~CalibrationRun() = default;

// The journal entry is what ends the place's part in the run: callers rely on state_.active(place)
// being false afterwards. It is written before the observer hears of it.
void CalibrationRun::failPlace(int place, const std::string& reason) {
    journal_->failed({place, reason});
    observer_.stepTaken(placeName(state_, place) + " left out: " + reason);
}

// An abort journals the end of the run. A stop journals nothing, which is why a stopped run can be
// resumed.
RunOutcome CalibrationRun::abortNow() {
    journal_->ended("Aborted by the operator");
    observer_.stepTaken("Aborted by the operator");
    return {RunEnd::Aborted, "Aborted by the operator"};
}

RunOutcome CalibrationRun::run() {
    try {
        // Opened before the journal, which writes through this store, and used by the later steps
        // as well.
        store_ = services_.openRecords();
        journal_ = std::make_unique<RunJournal>(*store_, state_);
        // Each place must hold the transmitter the run began with: a run
        // resumed after a swap must not adjust another transmitter.
        for (int place = 0; place < state_.placeCount(); ++place) {
            if (!state_.active(place)) continue;
            const TransmitterSession* session = sessions_[static_cast<std::size_t>(place)];
            const RunPlace& expected = state_.setup.places[static_cast<std::size_t>(place)];
            if (!session || !session->linked())
                failPlace(place, "its transmitter is not linked");
            else if (session->identity().serialNumber() != expected.serialNumber)
                failPlace(place, "it holds the transmitter with serial number " +
                                     std::to_string(session->identity().serialNumber()) +
                                     ", not the one the run began with");
        }
        for (;;) {
            if (aborting()) return abortNow();
            if (control_.stopRequested) return {RunEnd::Stopped, "Stopped; the run can be resumed"};
            // Asked afresh on every pass, because each step changes the state: a failed place or a
            // new journal entry can change what comes next.
            const NextStep next = nextStep(state_);
            std::optional<RunOutcome> outcome;
            switch (next.step) {
                case RunStep::Plateau:
                    outcome = takePlateau(next.pass, next.point);
                    break;
                case RunStep::Decide:
                    outcome = decide();
                    break;
                case RunStep::Write:
                    outcome = writeAdjusted();
                    break;
                case RunStep::Certificate:
                    outcome = issueCertificates();
                    break;
                case RunStep::End:
                    // A run whose state already has its end entry gets no second one.
                    if (!state_.ended) journal_->ended("Completed");
                    observer_.stepTaken("Run " + std::to_string(state_.runId) + " completed");
                    return {RunEnd::Completed, {}};
            }
            // Completed from a step means just that the step is done, so the loop goes on; any
            // other end leaves the run.
            if (outcome && outcome->end != RunEnd::Completed) return *outcome;
        }
    } catch (const RecordsError& error) {
        // Catches the store's errors from all steps. Going on without the journal would leave work
        // done that a resumed run does not know of.
        return {RunEnd::RecordsFailed,
                std::string("The records store could not take the run's step: ") + error.what()};
    }
}

// One point of a pass: the generator is set, every active place measures,
// and once the reference and all of them have settled at the point, all are
// captured at once.
class CalibrationRun::Point {
public:
    // Reads the target and both intervals once, at the start of the point. Microseconds need 64
    // bits here: a settle timeout of 90 minutes is 5,400,000,000.
    Point(CalibrationRun& run, RunPass pass, int point)
        : run_(run), state_(run.state_), pass_(pass), point_(point),
          targetC_(state_.points(pass)[static_cast<std::size_t>(point)]),
          clock_(run.services_.clock),
          intervalUs_(std::int64_t{measurementIntervalMs(state_.setup.stability.minutes)} * 1000),
          timeoutUs_(static_cast<std::int64_t>(state_.setup.procedure.settleTimeoutMinutes * 60e6)) {}

    RunOutcome take();

private:
    struct Place {
        int index = 0;
        TransmitterSession* session = nullptr;
        // Replaced by restart(), and null until its first call, so nothing may feed or ask it
        // before then.
        std::unique_ptr<PlateauCapture> capture;
        std::optional<double> latestPf;
        // Missed readings since the last good one; a single answer sets it back to 0.
        int missedInARow = 0;
    };

    void restart();
    void pollReference(std::int64_t nowUs);
    void measure(Place& place);
    bool allSettled() const;
    RunOutcome capture();
    std::optional<RunOutcome> timedOut();
    void report(std::int64_t nowUs);
    void dropFailed();

    CalibrationRun& run_;
    RunState& state_;
    RunPass pass_;
    int point_;
    double targetC_;
    PauseService& clock_;
    std::int64_t intervalUs_;
    std::int64_t timeoutUs_;
    std::vector<Place> places_;
    // Start of the current wait, set again after a pause. Both the settle timeout and the time
    // estimate count from here.
    std::int64_t startUs_ = 0;
    // The fault last reported, kept so that a lasting one is told once and not at every poll.
    std::string lastReferenceFault_;
};

void CalibrationRun::Point::restart() {
    // Only what was read after the set point counts towards the plateau.
    for (Place& place : places_)
        place.capture = std::make_unique<PlateauCapture>(state_.setup.stability);
    // Restarting the clock too gives the point its full settle time again, so a long pause cannot
    // time it out.
    startUs_ = clock_.nowUs();
}

// Hands each reference reading to every place's capture, so all of them judge the same dew points.
// Readings carry the time they were taken, while the reassessment uses the present time.
void CalibrationRun::Point::pollReference(std::int64_t nowUs) {
    for (const ReferenceEvent& event : run_.services_.reference.poll()) {
        if (!event.dewPointC) {
            if (event.fault != lastReferenceFault_)
                run_.observer_.stepTaken("Reference: " + event.fault);
            lastReferenceFault_ = event.fault;
            continue;
        }
        // After a good reading the same fault counts as new and is reported again.
        lastReferenceFault_.clear();
        run_.latestReferenceC_ = *event.dewPointC;
        run_.observer_.referenceRead(event.atUs, *event.dewPointC);
        for (Place& place : places_) {
            place.capture->addDewPoint(event.atUs, *event.dewPointC);
            place.capture->reassess(nowUs);
        }
    }
}

// Takes one reading from one place. A failure is journaled, but the place stays in places_ until
// dropFailed(), because the caller is still looping over that list.
void CalibrationRun::Point::measure(Place& place) {
    const Measured measured = place.session->measure();
    // Checked before the reading is judged, so a port that has gone fails the place at once under
    // its own reason, not after five misses.
    place.session->checkInterface();
    // Read after the exchange, so the capacitance carries the time it arrived and not the time it
    // was asked for.
    const std::int64_t nowUs = clock_.nowUs();
    if (place.session->interfaceLost()) {
        run_.failPlace(place.index, INTERFACE_DISCONNECTED_MESSAGE);
        return;
    }
    if (!measured.picofarads) {
        // Four misses followed by an answer do no harm; the fifth in a row fails the place.
        if (++place.missedInARow >= MISSED_READINGS_TO_FAIL)
            run_.failPlace(place.index, "the transmitter stopped answering");
        return;
    }
    place.missedInARow = 0;
    place.latestPf = *measured.picofarads;
    run_.observer_.capacitanceRead(place.index, nowUs, *measured.picofarads);
    place.capture->addCapacitance(nowUs, *measured.picofarads);
    place.capture->reassess(nowUs);
}

void CalibrationRun::Point::dropFailed() {
    std::erase_if(places_, [&](const Place& place) { return !state_.active(place.index); });
}

// True for an empty list as well, so the caller has to rule that out first.
bool CalibrationRun::Point::allSettled() const {
    return std::all_of(places_.begin(), places_.end(), [&](const Place& place) {
        return place.capture->plateauReached(targetC_);
    });
}

// Records the plateau for all places still in the list. The list must not be empty, because the
// first place supplies the reference and the end of the window.
RunOutcome CalibrationRun::Point::capture() {
    RunPlateau plateau;
    plateau.pass = pass_;
    plateau.point = point_;
    plateau.targetC = targetC_;
    // Every place's window ends at one moment, so the reference's mean is
    // the same for all.
    const std::int64_t endUs = places_.front().capture->stability().nowUs;
    plateau.reference = places_.front().capture->plateau(endUs).dewPoint;
    for (const Place& place : places_)
        plateau.places.push_back({place.index, place.capture->plateau(endUs).capacitance});
    // Journaled before it is announced, so what the operator sees as captured is already in the
    // records.
    run_.journal_->plateau(plateau);
    run_.observer_.stepTaken(std::string(pass_ == RunPass::AsFound ? "As found, " : "As left, ") +
                             pointText(state_, pass_, point_) + ": captured, reference " +
                             fixedDecimalText(plateau.reference.mean, 2) + " °C (s = " +
                             fixedDecimalText(plateau.reference.standardDeviation, 3) + ", " +
                             std::to_string(plateau.reference.count) + " readings)");
    return {};
}

// The point did not settle in time: when the reference did, the places
// that did not are left out and the rest captured; otherwise the chamber
// itself did not settle and the run ends where it can be resumed.
std::optional<RunOutcome> CalibrationRun::Point::timedOut() {
    const auto referenceSettled = [](const Place& place) {
        return place.capture->stability().dewPointSettled;
    };
    const std::string minutes = fixedDecimalText(state_.setup.procedure.settleTimeoutMinutes, 1);
    // One place that sees the reference as settled is enough to go on; the run ends here only if
    // none does.
    if (!std::any_of(places_.begin(), places_.end(), referenceSettled))
        return RunOutcome{RunEnd::ReferenceFailed,
                          "The chamber did not settle at " + fixedDecimalText(targetC_, 2) +
                              " °C within " + minutes + " minutes"};
    for (const Place& place : places_)
        if (!place.capture->plateauReached(targetC_))
            run_.failPlace(place.index, "not stable at " + fixedDecimalText(targetC_, 2) +
                                            " °C within " + minutes + " minutes");
    // May leave the list empty, so the caller checks that before it captures.
    dropFailed();
    return std::nullopt;
}

// Fills one entry per place of the run, in place order: first those that failed, with their
// reasons, then those still measuring.
void CalibrationRun::Point::report(std::int64_t nowUs) {
    RunProgress progress;
    progress.step = std::string(pass_ == RunPass::AsFound ? "As found, " : "As left, ") +
                    pointText(state_, pass_, point_);
    progress.referenceC = run_.latestReferenceC_;
    progress.places.resize(static_cast<std::size_t>(state_.placeCount()));
    for (int place = 0; place < state_.placeCount(); ++place)
        if (const RunFailure* failure = state_.failureOf(place))
            progress.places[static_cast<std::size_t>(place)] = {"failed: " + failure->reason,
                                                                std::nullopt, true};
    for (const Place& place : places_) {
        const StabilityState& stability = place.capture->stability();
        progress.places[static_cast<std::size_t>(place.index)] = {stabilityText(stability),
                                                                  place.latestPf, false};
        // Starts with the first place's text and lets any place whose reference has not settled
        // replace it, so an unsettled reference is not hidden behind a settled one.
        if (progress.referenceState.empty() || !stability.dewPointSettled)
            progress.referenceState = stabilityText(stability);
    }
    progress.secondsLeft = run_.estimateSecondsLeft(nowUs - startUs_);
    progress.paused = run_.control_.pauseRequested;
    run_.observer_.progressed(progress);
}

// Sets the generator, then polls and measures in one loop until the point is captured, times out
// or is interrupted. Returning an empty outcome hands control back to run(), which looks for the
// next step.
RunOutcome CalibrationRun::Point::take() {
    // Sessions of active places are not null here: run() has already failed the places without a
    // linked one.
    for (int place = 0; place < state_.placeCount(); ++place)
        if (state_.active(place))
            places_.push_back({place, run_.sessions_[static_cast<std::size_t>(place)], {}, {}, 0});
    const std::string what = std::string(pass_ == RunPass::AsFound ? "As found, " : "As left, ") +
                             pointText(state_, pass_, point_);
    run_.observer_.stepTaken(what + ": setting the generator");
    const GeneratorReply set = run_.services_.setPoint(targetC_);
    if (!set.ok) return {RunEnd::GeneratorFailed, "The generator could not be set: " + set.fault};
    // Setting the generator can take a while, so an abort given meanwhile is honoured before the
    // measuring starts.
    if (run_.aborting()) return run_.abortNow();
    run_.observer_.stepTaken(what + ": waiting until the reference and every place are stable");

    // Held until this method returns, so they are destroyed on every way out, whether capture,
    // stop, abort or exception.
    std::vector<std::unique_ptr<MeasuringTransmitter>> measuring;
    for (const Place& place : places_)
        measuring.push_back(std::make_unique<MeasuringTransmitter>(*place.session));
    restart();
    std::int64_t nextPollUs = clock_.nowUs();
    std::int64_t nextMeasureUs = nextPollUs;
    std::int64_t nextReportUs = nextPollUs;
    while (!places_.empty()) {
        if (run_.aborting()) return run_.abortNow();
        if (run_.control_.stopRequested) return {RunEnd::Stopped, "Stopped; the run can be resumed"};
        if (run_.control_.pauseRequested) {
            report(clock_.nowUs());
            // Also wakes for an abort or a stop, which the top of the loop then handles.
            while (run_.control_.pauseRequested && !run_.aborting() && !run_.control_.stopRequested)
                clock_.pause(PAUSED_LOOK_MS);
            // What was seen before the pause says nothing about the chamber now.
            restart();
            continue;
        }
        std::int64_t nowUs = clock_.nowUs();
        if (nowUs >= nextPollUs) {
            pollReference(nowUs);
            if (run_.services_.reference.lost())
                return {RunEnd::ReferenceFailed, REFERENCE_PORT_GONE_TEXT};
            // Keeps the 100 ms rhythm but does not make up for missed polls: due at 1.0 s and
            // reached at 1.35 s, the next is due at 1.35 s, not at 1.1 s.
            nextPollUs = std::max(nextPollUs + REFERENCE_POLL_US, nowUs);
        }
        if (nowUs >= nextMeasureUs) {
            // Places are measured one after another, so a slow one delays the rest. The next round
            // is therefore timed by the clock as it stands afterwards.
            for (Place& place : places_) measure(place);
            dropFailed();
            nextMeasureUs = std::max(nextMeasureUs + intervalUs_, clock_.nowUs());
        }
        // Must come before allSettled(), which would accept an empty list and lead capture() to
        // use a first place that is not there.
        if (places_.empty()) break;
        nowUs = clock_.nowUs();
        if (allSettled()) {
            // Just points that settled enter the average behind the time estimate; one captured
            // after its timeout does not.
            run_.pointsUs_ += nowUs - startUs_;
            ++run_.pointsTaken_;
            return capture();
        }
        if (nowUs - startUs_ > timeoutUs_) {
            // An outcome means the chamber itself did not settle. Without one, the places that are
            // left have settled and are captured now.
            if (auto outcome = timedOut()) return *outcome;
            if (!places_.empty()) return capture();
            break;
        }
        if (nowUs >= nextReportUs) {
            report(nowUs);
            nextReportUs = nowUs + PROGRESS_INTERVAL_US;
        }
        // The next poll is at most 100 ms away, so an abort, stop or pause request is noticed soon
        // and reports need no wake-up of their own.
        clock_.pauseUntil(std::min(nextPollUs, nextMeasureUs));
    }
    // Every place dropped out: the run ends at its next step.
    return {};
}

RunOutcome CalibrationRun::takePlateau(RunPass pass, int point) {
    Point taking(*this, pass, point);
    return taking.take();
}

// Takes the mean time of the points settled so far for every point not yet captured, the current
// one included. With 1800 s a point, 3 points left and 600 s spent on this one, it gives 4800 s.
// There is no estimate before the first point has settled, and a point that overruns cannot make
// it negative.
std::optional<std::int64_t> CalibrationRun::estimateSecondsLeft(std::int64_t spentOnPointUs) const {
    if (pointsTaken_ == 0) return std::nullopt;
    const std::int64_t perPointUs = pointsUs_ / pointsTaken_;
    int left = 0;
    for (const RunPass pass : {RunPass::AsFound, RunPass::AsLeft})
        for (int point = 0; point < static_cast<int>(state_.points(pass).size()); ++point)
            if (!state_.plateau(pass, point)) ++left;
    const std::int64_t leftUs = std::max<std::int64_t>(left * perPointUs - spentOnPointUs, 0);
    return leftUs / 1'000'000;
}

// The calibration read at the start of the run, or nothing when that record or its image is
// missing.
std::optional<CalibrationImage> calibrationFound(const RecordsStore& store, const RunState& state,
                                                 int place) {
    const std::optional<CalibrationRecord> read =
        store.record(state.setup.places[static_cast<std::size_t>(place)].asFoundRecord);
    if (!read || !read->foundImage) return std::nullopt;
    return read->foundImage;
}

std::optional<CalibrationImage> calibrationLeft(const RecordsStore& store, const RunState& state,
                                                int place) {
    const RunWrite* write = state.writeOf(place);
    // Without a verified and recorded write the place still counts as holding what it was found
    // with. This covers places that were not adjusted.
    if (!write || !write->verified || !write->record) return calibrationFound(store, state, place);
    const std::optional<CalibrationRecord> record = store.record(*write->record);
    if (!record || !record->sentImage) return std::nullopt;
    return record->sentImage;
}

// Decides for each active place that has no decision yet, so a run resumed half-way through keeps
// the earlier decisions.
RunOutcome CalibrationRun::decide() {
    for (int place = 0; place < state_.placeCount(); ++place) {
        if (!state_.active(place) || state_.decisionOf(place)) continue;
        const std::optional<CalibrationImage> found = calibrationFound(*store_, state_, place);
        if (!found) {
            failPlace(place, "its as-found calibration is not in the records");
            continue;
        }
        // Judges the calibration from the start of the run, read from the records and not from the
        // transmitter.
        const RunDecision decision =
            decideAdjustment(state_, place, plateauDeviations(state_, RunPass::AsFound, place, *found));
        journal_->decided(decision);
        observer_.stepTaken(placeName(state_, place) + ": " + decision.reason);
    }
    return {};
}

// A write the journal did not see end (the program killed between the
// write's record and its entry) either verified, and counts, or left the
// transmitter holding a partly written or unverified calibration. Then the
// transmitter gets back the calibration the run found it with (its read at
// the start), verified, before it is written anew.
std::optional<RunOutcome> CalibrationRun::recoverCutOffWrites() {
    // The start may carry fractions of a second that a record lacks: a run begun at 10:00:00.7
    // must still accept a record timed 10:00:00, hence the second of tolerance below.
    const QDateTime started = state_.startedAt;
    for (int place = 0; place < state_.placeCount(); ++place) {
        if (!state_.active(place) || !state_.decisionOf(place)->adjust || state_.writeOf(place))
            continue;
        const RunPlace& of = state_.setup.places[static_cast<std::size_t>(place)];
        std::optional<CalibrationRecord> last;
        // Takes the first record that is not a read, which relies on history() giving the newest
        // first. Reads change nothing in the transmitter and are passed over.
        for (const CalibrationRecord& record : store_->history(of.serialNumber))
            if (record.kind != RecordKind::Read) {
                last = record;
                break;
            }
        // Records are timed by the store to the second at worst.
        if (!last || (started.isValid() && last->time < started.addSecs(-1))) continue;
        const bool verified = last->outcome == WriteOutcome::Verified;
        // The write had succeeded and only its journal entry was lost. Adding the entry now keeps
        // writeAdjusted() from writing the place again.
        if (last->kind == RecordKind::Write && verified) {
            journal_->written({place, last->id, true, {}});
            observer_.stepTaken(placeName(state_, place) + ": written and verified (record " +
                                std::to_string(last->id) + ")");
            continue;
        }
        // Already written back to what it was found with.
        if (last->kind == RecordKind::Restore && verified) continue;
        const std::optional<CalibrationRecord> found = store_->record(of.asFoundRecord);
        observer_.stepTaken(placeName(state_, place) + ": the " + recordKindName(last->kind) +
                            " of record " + std::to_string(last->id) +
                            " did not end verified; writing back the calibration it was found "
                            "with (record " + std::to_string(of.asFoundRecord) + ")");
        // A missing as-found record becomes a failed report, so both cases go through the same
        // check below.
        const WriteReport restored =
            found ? sessions_[static_cast<std::size_t>(place)]->restore(
                        services_.exchangeObserver(place),
                        [&]() -> RecordsStore& { return *store_; }, *found, state_.setup.laboratory)
                  : WriteReport{WriteStatus::NoAsFoundCalibration, "The as-found read is not in "
                                                                   "the records."};
        // A place that could not be put back is left out, so it gets no new calibration on top of
        // an unknown one.
        if (!restored.verified())
            failPlace(place, oneLine(restored.text) + " " + oneLine(CUT_OFF_WRITE_TEXT));
    }
    return std::nullopt;
}

// Plans every place first and then writes all of them together. A place whose plan fails drops out
// beforehand and does not hold up the others.
RunOutcome CalibrationRun::writeAdjusted() {
    // Has to run first: it may enter a finished write, which removes the place from the loop
    // below, or fail a place.
    recoverCutOffWrites();
    std::vector<int> places;
    std::vector<WritePlan> plans;
    std::vector<CalibrationDetails> details;
    for (int place = 0; place < state_.placeCount(); ++place) {
        if (!state_.active(place) || !state_.decisionOf(place)->adjust || state_.writeOf(place))
            continue;
        const RunPlace& of = state_.setup.places[static_cast<std::size_t>(place)];
        const CalibrationTable table = plateauTable(state_, place);
        WritePlan plan = planWrite(table, of.sensorId);
        if (!plan.makesModel) {
            failPlace(place, oneLine(NOT_ENOUGH_DATA_TEXT));
            continue;
        }
        // Doubts about the data fail the place here; the run does not write a calibration that its
        // plan questions.
        if (!plan.doubts.empty()) {
            failPlace(place, oneLine(plan.doubtsMessage()));
            continue;
        }
        // Each place gets its own copy, because the captured rows differ from place to place.
        CalibrationDetails placeDetails = state_.setup.details;
        placeDetails.capturedRows = capturedRowsOf(table);
        places.push_back(place);
        plans.push_back(std::move(plan));
        details.push_back(std::move(placeDetails));
    }
    if (places.empty()) return {};
    // The last look before any transmitter is touched; once the writes have begun, each gets the
    // abort check through its own callback.
    if (aborting()) return abortNow();
    std::vector<StationWrite> writes;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const int place = places[i];
        observer_.stepTaken(placeName(state_, place) + ": writing");
        writes.push_back(StationWrite{
            *sessions_[static_cast<std::size_t>(place)], services_.exchangeObserver(place),
            WriteRequest{plans[i], state_.setup.laboratory, state_.setup.date, details[i], false},
            services_.openRecords, [this] { return aborting(); }});
    }
    const std::vector<StationResult> results = writeAll(writes);
    for (std::size_t i = 0; i < places.size(); ++i) {
        const int place = places[i];
        const StationResult& result = results[i];
        // Gets no write entry and is not failed, so the state still shows the place as waiting for
        // its write.
        if (result.report.status == WriteStatus::Interrupted) continue;
        RunWrite write{place, std::nullopt, result.verified(), {}};
        if (result.report.record) write.record = result.report.record->id;
        if (!result.verified())
            write.text = oneLine(result.fault.value_or(result.report.text));
        // Failed writes are entered too, with their text, before the place itself is failed below.
        journal_->written(write);
        if (result.verified()) {
            observer_.stepTaken(placeName(state_, place) + ": written and verified (record " +
                                std::to_string(*write.record) + ")");
            continue;
        }
        std::string reason = write.text;
        // Where the transmitter may hold a partly written calibration, the reason carries the
        // added warning.
        if (result.report.restorePossible() || result.report.lostDuringWrite())
            reason += " " + oneLine(CUT_OFF_WRITE_TEXT);
        failPlace(place, reason);
    }
    if (aborting()) return abortNow();
    return {};
}

RunOutcome CalibrationRun::issueCertificates() {
    for (int place = 0; place < state_.placeCount(); ++place) {
        // A certificate already in the journal is not issued again when the run is resumed.
        if (!state_.active(place) || state_.certificateOf(place)) continue;
        try {
            const RunCertificate certificate = services_.issueCertificate(*store_, state_, place);
            journal_->certificate(certificate);
            observer_.stepTaken(placeName(state_, place) + ": certificate " + certificate.number +
                                " in " + certificate.fileName);
        } catch (const RecordsError&) {
            // Passed on to run(), which ends with RecordsFailed. The handler below would blame the
            // place for a fault of the store.
            throw;
        } catch (const std::exception& error) {
            // Any other error costs just this place its certificate, and the loop goes on to the
            // next.
            failPlace(place, std::string("its certificate could not be issued: ") + error.what());
        }
    }
    return {};
}

}  // namespace kaldra
