#pragma once
// The unattended calibration run of a station: for each dew point of the
// procedure, the generator is set, the reference and every place settle,
// and all places are captured at once (as found); the places to adjust are
// written with the table their plateaus make, verified, with their as-found
// copies kept as for any write; then every point is measured again (as
// left), and each place gets its certificate. A place that fails is named
// with its reason and left out of the rest; the others go on.
//
// Every step goes to the run's journal (run_journal.h) as it is taken, so a
// run cut off goes on from its next step (resumeCalibrationRun). The run
// works on one thread (the caller's), the writes each on a thread of their
// own. Abort and Pause are asked for from any thread through RunControl;
// an abort is taken between exchanges, and never between a write's first
// byte and its verification.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reference/generator.h"
#include "reference/reference_instrument.h"
#include "serial/pause_service.h"
#include "workflow/run_journal.h"
#include "workflow/transmitter_session.h"

namespace kaldra {

// How one place stands, as the front-ends show it.
struct PlaceProgress {
    std::string state;  // "settling: 0.35 %/min", "stable for 0:12", "written", "failed: ..."
    std::optional<double> capacitancePf;  // the latest reading
    bool failed = false;
};

// Where the run stands, about once a second.
struct RunProgress {
    std::string step;  // "as found, point 2 of 5 (-20 °C)", "writing", "certificates"
    std::optional<double> referenceC;  // the latest reading
    std::string referenceState;        // "settling: 0.21 °C/min", "stable for 0:40"
    std::vector<PlaceProgress> places;
    // The estimate of the time the run still needs; nothing before any point was taken.
    std::optional<std::int64_t> secondsLeft;
    bool paused = false;
};

class RunObserver {
public:
    virtual ~RunObserver() = default;
    // One line for each step: a point set, stable, captured, a place
    // decided, written or failed, a certificate issued.
    virtual void stepTaken(const std::string& line) = 0;
    virtual void progressed(const RunProgress& /*progress*/) {}
    // Every reading, for the trends the window draws.
    virtual void referenceRead(std::int64_t /*atUs*/, double /*dewPointC*/) {}
    virtual void capacitanceRead(int /*place*/, std::int64_t /*atUs*/, double /*picofarads*/) {}
};

// Asked for from any thread.
struct RunControl {
    std::atomic<bool> abortRequested = false;
    std::atomic<bool> pauseRequested = false;
    // Stops without ending the run (an interrupt): it resumes from its journal.
    std::atomic<bool> stopRequested = false;
};

// What the run needs around it, from the front-end that starts it.
struct RunServices {
    ReferenceInstrument& reference;
    // Sets the generator (or asks the operator to set it and waits for
    // Continue); ok false with the fault ends the run at a safe point.
    std::function<GeneratorReply(double dewPointC)> setPoint;
    PauseService& clock;
    // A connection to the records store of its own; called on the thread
    // that uses it. Throws RecordsError when the store is out of reach.
    std::function<std::unique_ptr<RecordsStore>()> openRecords;
    // Issues the place's certificate from the run and keeps its file;
    // throws with the reason when it cannot.
    std::function<RunCertificate(RecordsStore& store, const RunState& state, int place)>
        issueCertificate;
    // Reads each write's bytes as they go, for a front-end's progress; may be a
    // silent observer.
    std::function<ExchangeObserver&(int place)> exchangeObserver;
};

enum class RunEnd {
    Completed,         // every step taken; some places may have failed on the way
    Aborted,           // the operator aborted; the journal says so
    Stopped,           // stopped without an end in the journal (interrupted): it resumes
    GeneratorFailed,   // the generator did not answer or refused: resumes once mended
    ReferenceFailed,   // the reference instrument's port went or the chamber did not settle
    RecordsFailed,     // the journal could not take a step: nothing more is done
};

struct RunOutcome {
    RunEnd end = RunEnd::Completed;
    std::string text;  // what the operator is told when not completed
};

// How a place whose as-found result lies outside the tolerance is told.
inline constexpr const char* ADJUSTED_TEXT = "Adjusted";
inline constexpr const char* NOT_ADJUSTED_WITHIN_TOLERANCE_TEXT =
    "Not adjusted (as found within tolerance)";
inline constexpr const char* NOT_ADJUSTED_BY_PROCEDURE_TEXT =
    "Not adjusted (the procedure adjusts none)";

// A place's deviations at each plateau of a pass: the dew point the
// calibration gives at the place's mean capacitance minus the reference's
// mean; nothing where the calibration gives no value.
struct PlateauDeviation {
    int point = 0;
    double referenceC = 0;
    double capacitancePf = 0;
    std::optional<double> deviationC;
};
std::vector<PlateauDeviation> plateauDeviations(const RunState& state, RunPass pass, int place,
                                                const CalibrationImage& calibration);

// The table a place is written with: one row for each as-found plateau,
// the reference's mean dew point against the place's mean capacitance,
// lowest dew point first, with their spreads.
CalibrationTable plateauTable(const RunState& state, int place);

// Whether a place is adjusted: always, never, or when an as-found deviation
// fails the tolerance under the laboratory's decision rule.
RunDecision decideAdjustment(const RunState& state, int place,
                             const std::vector<PlateauDeviation>& asFound);

// The calibration a place was found with (its read at the start), and the
// one it was left with (its verified write, or the one found when it was not
// adjusted); nothing when the records do not hold it.
std::optional<CalibrationImage> calibrationFound(const RecordsStore& store, const RunState& state,
                                                 int place);
std::optional<CalibrationImage> calibrationLeft(const RecordsStore& store, const RunState& state,
                                                int place);

class CalibrationRun {
public:
    // `sessions`: one linked session for each place of the run, in its order
    // (a failed place's may be closed).
    CalibrationRun(RunState& state, std::vector<TransmitterSession*> sessions,
                   RunServices& services, RunObserver& observer, RunControl& control);
    ~CalibrationRun();
    CalibrationRun(const CalibrationRun&) = delete;
    CalibrationRun& operator=(const CalibrationRun&) = delete;

    // Takes the steps from the journal's next one to the end.
    RunOutcome run();

private:
    class Point;
    RunOutcome takePlateau(RunPass pass, int point);
    RunOutcome decide();
    RunOutcome writeAdjusted();
    RunOutcome issueCertificates();
    std::optional<RunOutcome> recoverCutOffWrites();
    void failPlace(int place, const std::string& reason);
    std::optional<std::int64_t> estimateSecondsLeft(std::int64_t nowUs) const;
    bool aborting() const { return control_.abortRequested; }
    RunOutcome abortNow();

    RunState& state_;
    std::vector<TransmitterSession*> sessions_;
    RunServices& services_;
    RunObserver& observer_;
    RunControl& control_;
    std::unique_ptr<RecordsStore> store_;
    std::unique_ptr<RunJournal> journal_;
    // The reference's latest reading, shown from one point to the next.
    std::optional<double> latestReferenceC_;
    // How long each point took, for the estimate of the time left.
    std::int64_t pointsUs_ = 0;
    int pointsTaken_ = 0;
};

// The start of a run: each linked session's calibration is read (and
// recorded, as every read), all at once, each read on a thread of its own
// with a connection of its own to `store`'s records (so `observer` is called
// from several threads), and the run begins in the journal with the places
// whose read came. The places that could not be read, with the reason, go to
// `leftOut`; no run begins (nothing is returned) when none could.
struct StartedRun {
    RunState state;
    std::vector<TransmitterSession*> sessions;  // of the places in the run, in its order
};
std::optional<StartedRun> startCalibrationRun(RunSetup setup,
                                              const std::vector<std::string>& ports,
                                              const std::vector<TransmitterSession*>& sessions,
                                              RecordsStore& store, ExchangeObserver& observer,
                                              std::vector<std::string>& leftOut);

// A run resumed after its program was killed in the middle of a write: the
// transmitter stores whatever it receives as calibration data until its line
// has been quiet for CUT_OFF_WRITE_SILENCE_MS, and would take the Interface's
// questions for it. Such a run leaves the ports quiet that long before it
// links them.
bool mayHoldCutOffWrite(const RunState& state);

// A run's state from its journal. Throws RunJournalError, RecordsError.
RunState resumedRunState(const RecordsStore& store, std::int64_t runId);

// "Point 2 of 5 (-20.00 °C)".
std::string pointText(const RunState& state, RunPass pass, int point);

}  // namespace kaldra
