/*
 * Assembles the certificate of one place from the run's state and the records store.
 * measuredResultsOf gathers the plateaus of both passes and settles whether the place counts as
 * adjusted. issueRunCertificate uses that answer to pick the record, the details and the
 * calibration date, then passes everything to issueCertificateFrom. The input is first filled from
 * the record and then partly overwritten with the run's own data, so that order matters.
 */
#include "report/run_certificate.h"

#include "report/certificate_record.h"
#include "workflow/calibration_run.h"

namespace kaldra {

namespace {

// Points without a plateau, or whose plateau has no share for this place, are skipped. The result
// can therefore be shorter than the pass's list of points, and its indexes need not match point
// numbers.
std::vector<MeasuredPoint> measuredPoints(const RunState& state, RunPass pass, int place) {
    std::vector<MeasuredPoint> points;
    for (int point = 0; point < static_cast<int>(state.points(pass).size()); ++point) {
        const RunPlateau* plateau = state.plateau(pass, point);
        const PlacePlateau* share = plateau ? plateau->of(place) : nullptr;
        if (!share) continue;
        points.push_back({plateau->targetC, plateau->reference.mean,
                          plateau->reference.standardDeviation, plateau->reference.count,
                          share->capacitance.mean, share->capacitance.standardDeviation});
    }
    return points;
}

// Turns a missing record into a RecordsError, so callers always get a record to work with.
CalibrationRecord recordOf(const RecordsStore& store, std::int64_t id) {
    std::optional<CalibrationRecord> record = store.record(id);
    if (!record) throw RecordsError("Record " + std::to_string(id) + " is not in the records");
    return *record;
}

}  // namespace

MeasuredResults measuredResultsOf(const RunState& state, int place) {
    MeasuredResults results;
    results.asFound = measuredPoints(state, RunPass::AsFound, place);
    results.asLeft = measuredPoints(state, RunPass::AsLeft, place);
    const RunDecision* decision = state.decisionOf(place);
    const RunWrite* write = state.writeOf(place);
    // Takes a decision to adjust and a verified write together. If the write is missing or
    // unverified, the place counts as left as found and its certificate is issued for the read.
    results.adjusted = decision && decision->adjust && write && write->verified;
    results.adjustment = decision ? decision->reason : std::string();
    results.procedure = state.setup.procedure.name;
    results.run = std::to_string(state.runId);
    return results;
}

IssuedCertificate issueRunCertificate(RecordsStore& store, const RunState& state, int place,
                                      const LaboratoryProfile& profile,
                                      const std::string& transmitterType, char decimalSeparator) {
    // The index is not checked, so place must be a valid position in the setup's places.
    const RunPlace& of = state.setup.places[static_cast<std::size_t>(place)];
    const MeasuredResults measured = measuredResultsOf(state, place);
    const RunWrite* write = state.writeOf(place);
    // adjusted is true only when writeOf gave a write, so the pointer is followed only when it is
    // not null.
    const CalibrationRecord record =
        recordOf(store, measured.adjusted ? *write->record : of.asFoundRecord);
    CertificateInput input = certificateInputFor(record, transmitterType, decimalSeparator);
    input.measured = measured;
    // Replaces the images taken from the record with the calibrations the run holds for this
    // place.
    input.asFound = calibrationFound(store, state, place);
    input.asLeft = calibrationLeft(store, state, place);
    if (!measured.adjusted) {
        // The read carries no details: the run's are the ones it ran under.
        input.details = state.setup.details;
        // Must follow the assignment of details, which would overwrite the captured rows.
        input.details.capturedRows = capturedRowsOf(plateauTable(state, place));
        input.outcome = std::nullopt;
    }
    const QDate calibrated = measured.adjusted ? calibrationDateOf(record) : state.setup.date;
    return issueCertificateFrom(store, record, input, profile, calibrated, true);
}

}  // namespace kaldra
