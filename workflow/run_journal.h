#pragma once
// A calibration run as its journal in the records store tells it. Every step
// is appended the moment it is taken: the run with its procedure and places,
// each plateau, each decision to adjust or not, each write, each place that
// dropped out, each certificate, and the end. What the run still has to do
// is worked out from the journal alone, so a run cut off by a crash, a kill
// or a power cut goes on from its next step, and no plateau is lost or taken
// twice.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/calibration_details.h"
#include "records/records_store.h"
#include "reference/reference_settings.h"
#include "reference/trend_series.h"
#include "workflow/run_procedure.h"

namespace kaldra {

// The words the journal's entries are kept under (besides RUN_STARTED and
// RUN_ENDED, which the store knows).
inline constexpr const char* RUN_PLATEAU = "plateau";
inline constexpr const char* RUN_DECIDED = "decided";
inline constexpr const char* RUN_WRITTEN = "written";
inline constexpr const char* RUN_PLACE_FAILED = "place-failed";
inline constexpr const char* RUN_CERTIFICATE = "certificate";

enum class RunPass { AsFound, AsLeft };

// "as-found", "as-left".
const char* runPassWord(RunPass pass);

// One place of the station: the port and the transmitter found on it when
// the run began.
struct RunPlace {
    std::string port;
    std::uint16_t deviceType = 0;
    std::int32_t serialNumber = 0;
    std::string sensorId;  // bytes, as read
    // The read at the start: it holds the calibration the transmitter was
    // found with, from which the as-found deviations are worked out.
    std::int64_t asFoundRecord = 0;
};

// What the run was asked to do, kept with its first entry.
struct RunSetup {
    RunProcedure procedure;
    std::uint16_t laboratory = 0;
    QDate date;  // the calibration date the transmitters are written with
    // Customer, order, operator and the conditions of the laboratory profile.
    CalibrationDetails details;
    // The settings file's stability with the procedure's overrides.
    StabilitySettings stability;
    std::vector<RunPlace> places;
};

// One place's share of a plateau: its capacitance over the window, in pF.
struct PlacePlateau {
    int place = 0;
    TrendStatistics capacitance;
};

// Every place measured at one point of one pass, taken at once.
struct RunPlateau {
    RunPass pass = RunPass::AsFound;
    int point = 0;  // index into the pass's points
    double targetC = 0;
    TrendStatistics reference;  // degrees C
    std::vector<PlacePlateau> places;

    const PlacePlateau* of(int place) const;
};

// Whether a place was adjusted, decided once its as-found pass was complete.
struct RunDecision {
    int place = 0;
    bool adjust = false;
    // Why, as the certificate and the operator are told.
    std::string reason;
};

struct RunWrite {
    int place = 0;
    std::optional<std::int64_t> record;  // the write's record, once it was stored
    bool verified = false;
    std::string text;  // what the operator was told when it did not verify
};

struct RunCertificate {
    int place = 0;
    std::int64_t record = 0;  // the record the certificate was numbered for
    std::string number;
    std::string fileName;
};

struct RunFailure {
    int place = 0;
    std::string reason;
};

// The run as far as its journal goes.
struct RunState {
    std::int64_t runId = 0;
    QDateTime startedAt;  // UTC, as the store timed the run's first entry
    RunSetup setup;
    std::vector<RunPlateau> plateaus;
    std::vector<RunDecision> decisions;
    std::vector<RunWrite> writes;
    std::vector<RunFailure> failures;
    std::vector<RunCertificate> certificates;
    bool ended = false;
    std::string endText;

    int placeCount() const { return static_cast<int>(setup.places.size()); }
    const std::vector<double>& points(RunPass pass) const;
    // Whether the place dropped out of the run, and why.
    const RunFailure* failureOf(int place) const;
    bool active(int place) const { return failureOf(place) == nullptr; }
    const RunPlateau* plateau(RunPass pass, int point) const;
    const RunDecision* decisionOf(int place) const;
    const RunWrite* writeOf(int place) const;
    const RunCertificate* certificateOf(int place) const;
};

// The steps a run takes, in order; the next one is the first not in the journal.
enum class RunStep { Plateau, Decide, Write, Certificate, End };

struct NextStep {
    RunStep step = RunStep::End;
    RunPass pass = RunPass::AsFound;  // Plateau
    int point = 0;                    // Plateau
};
NextStep nextStep(const RunState& state);

// --- the entries' bodies (compact JSON, keys in a fixed order) -------------

QByteArray startedBody(const RunSetup& setup);
QByteArray plateauBody(const RunPlateau& plateau);
QByteArray decidedBody(const RunDecision& decision);
QByteArray writtenBody(const RunWrite& write);
QByteArray failedBody(const RunFailure& failure);
QByteArray certificateBody(const RunCertificate& certificate);
QByteArray endedBody(const std::string& text);

// A journal entry that cannot be read.
class RunJournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The run its entries tell, in the order appended. Throws RunJournalError
// for an entry that is no such JSON, or for a journal without its start.
RunState runStateFrom(const std::vector<RunEntry>& entries);

// Appends to the store and to the state alike, so the two never part.
class RunJournal {
public:
    RunJournal(RecordsStore& store, RunState& state) : store_(store), state_(state) {}

    // Starts the run in the store; the state takes its id.
    void begin();
    void plateau(const RunPlateau& plateau);
    void decided(const RunDecision& decision);
    void written(const RunWrite& write);
    void failed(const RunFailure& failure);
    void certificate(const RunCertificate& certificate);
    void ended(const std::string& text);

private:
    RecordsStore& store_;
    RunState& state_;
};

}  // namespace kaldra
