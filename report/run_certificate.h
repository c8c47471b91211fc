#pragma once
// The certificate of one place of a calibration run: the deviations measured
// at every plateau, as found and as left, with the reference's means and
// spreads, whether the place was adjusted, and the repeatability of the
// plateaus in the budget. Numbered for the place's write, or, for a place
// left as found, for the read the run began with.

#include <string>

#include "report/certificate_issue.h"
#include "workflow/run_journal.h"

namespace kaldra {

// The place's measured results as the certificate states them.
MeasuredResults measuredResultsOf(const RunState& state, int place);

// Throws RecordsError (the store, a damaged record) and CertificateError.
IssuedCertificate issueRunCertificate(RecordsStore& store, const RunState& state, int place,
                                      const LaboratoryProfile& profile,
                                      const std::string& transmitterType, char decimalSeparator);

}  // namespace kaldra
