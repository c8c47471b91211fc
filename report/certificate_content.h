#pragma once
// What a calibration certificate says, as texts: who issues it, who
// calibrated which transmitter when and for whom, the reference standard the
// results are traceable to, the reference points written, the dew point the
// transmitter's calibration gave at each reference capacitance before the
// write (as found) and after it (as left), the deviations with their
// uncertainty and conformity, and the uncertainty budget. Computed apart
// from any drawing so it can be checked directly.
//
// Only a verified write gets a certificate; any other write gets a report,
// which states what was found and never what was left.

#include <optional>
#include <string>
#include <vector>

#include "records/calibration_record.h"
#include "transmitter/calibration_image.h"

namespace kaldra {

inline constexpr const char* CERTIFICATE_TITLE = "Calibration Certificate";
inline constexpr const char* REPORT_TITLE = "Calibration report";

// One reference point of the table that was written, as the table held it.
struct ReferencePoint {
    std::string dewPoint;     // degrees C
    std::string capacitance;  // pF
};

// Who issues the certificate: from the laboratory profile.
struct IssuingLaboratory {
    std::string name;  // the profile's, or "Laboratory N"
    std::string address;  // lines separated by '\n'; may be empty
    std::string accreditation;  // may be empty
};

// A point of a calibration run as measured at one place: the reference's
// mean and spread over the stability window, and the place's mean
// capacitance over the same window.
struct MeasuredPoint {
    double targetC = 0;  // the procedure's point
    double referenceMeanC = 0;
    double referenceSpreadC = 0;  // sample standard deviation
    std::size_t referenceReadings = 0;
    double capacitanceMeanPf = 0;
    double capacitanceSpreadPf = 0;
};

// A run's results for one place: every deviation measured, as found with
// the calibration the transmitter was found with and as left with the one it
// holds afterwards.
struct MeasuredResults {
    std::vector<MeasuredPoint> asFound;
    std::vector<MeasuredPoint> asLeft;
    bool adjusted = false;
    std::string adjustment;  // "Adjusted", "Not adjusted (as found within tolerance)"
    std::string procedure;   // the procedure's name
    std::string run;         // the run's number, as shown
};

// Everything a certificate is made from: one write and what surrounded it.
struct CertificateInput {
    std::string record;      // the write record's number, as shown
    std::string laboratory;  // the number, as shown
    IssuingLaboratory issuer;
    // Given by the store to a verified write's certificate; empty for a
    // report (a write that did not verify) and for a preview.
    std::string certificateNumber;
    std::string verificationCode;
    // The records store's chains when the number was given: how many records
    // they held and their short digest (ChainHead). Empty for a number given
    // before the store kept heads, a report and a preview.
    std::string recordsAtIssue;
    std::string chainDigest;
    std::string calibrationDate;  // yyyy-MM-dd, the day the transmitter records
    std::string issueDate;        // yyyy-MM-dd, when the number was given
    std::string dueDate;          // yyyy-MM-dd; empty unless verified
    // Customer, order, operator, and the reference, uncertainty and
    // tolerance the write ran under (none for older records).
    CalibrationDetails details;
    std::string station;          // the computer the write ran on
    std::string dateTime;         // when the write started, as shown
    std::string transmitterType;  // e.g. "Orvix-7"
    std::string serialNumber;
    std::string sensorId;  // ISO 8859-1 bytes, as the transmitter holds them
    // How the write ended; nothing when it was interrupted. Only a verified
    // write left a known calibration in the transmitter.
    std::optional<WriteOutcome> outcome;
    std::vector<ReferencePoint> referencePoints;
    std::optional<CalibrationImage> asFound;  // read before the write
    std::optional<CalibrationImage> asLeft;   // written and verified; only for a verified write
    char decimalSeparator = '.';
    // From a calibration run: the deviations were measured at each point,
    // as found and as left, instead of computed at the table's points.
    std::optional<MeasuredResults> measured;
};

// One row of the certificate's table. Texts in the table's forms: dew points
// and deviations with one decimal, capacitances as the table held them, U
// with two decimals. A value the calibration cannot give (a damaged image)
// reads "no value". Conformity is empty without a tolerance, U without an
// uncertainty budget.
struct CertificateRow {
    std::string referenceDewPoint;
    std::string referenceSpread;          // measured: s of the reference, degrees C
    std::string asLeftReferenceDewPoint;  // measured: the reference at the as-left plateau
    std::string asLeftReferenceSpread;
    std::string capacitance;
    std::string asFoundDewPoint;
    std::string asFoundDeviation;
    std::string asFoundConformity;
    std::string asLeftDewPoint;    // empty without an as-left calibration
    std::string asLeftDeviation;   // empty without an as-left calibration
    std::string asLeftConformity;  // empty without an as-left calibration
    std::string uncertainty;       // U, k = 2
};

// One contribution of the uncertainty budget as printed.
struct BudgetLine {
    std::string source;
    std::string value;         // as the laboratory states it
    std::string distribution;  // "normal", "rectangular"
    std::string divisor;       // what the value is divided by to give u
    std::string standard;      // u in degrees C, four decimals
};

// The budget behind the U column, with the working that gives U.
struct BudgetText {
    std::vector<BudgetLine> lines;
    std::vector<std::string> notContained;  // contributions left out, and why
    std::string combined;                   // "u_c = ..." with the formula
    std::string expanded;                   // "U = k * u_c = ..." and the value as stated
};

using Fact = std::pair<std::string, std::string>;  // caption, value

// The deviation of largest size, with its sign, and the reference dew point
// where it occurs; no place when every deviation rounds to zero.
struct LargestDeviation {
    std::string deviation;
    std::string atReferenceDewPoint;
};

struct CertificateContent {
    bool isCertificate = false;          // a verified write; otherwise a report
    std::string title;                   // CERTIFICATE_TITLE or REPORT_TITLE
    std::vector<std::string> issuer;     // name, address lines, accreditation
    std::vector<Fact> facts;             // the document: number, dates, customer, operator
    std::vector<Fact> transmitterFacts;  // the transmitter and the write
    std::string outcome;                 // one sentence, plain
    std::string method;                  // how the results were obtained
    std::string traceability;            // the reference standard, or that none was recorded
    // That the table written raised doubts and was written all the same, with
    // the doubts; empty when it raised none.
    std::string tableDoubts;
    bool showsAsLeft = false;
    // From a run: as found and as left each measured against the reference.
    bool measured = false;
    bool showsUncertainty = false;
    bool showsConformity = false;
    std::vector<CertificateRow> rows;
    std::optional<LargestDeviation> largestAsFound;
    std::optional<LargestDeviation> largestAsLeft;
    std::string uncertaintyStatement;  // what U means; empty without a budget
    std::string conformityStatement;   // tolerance and decision rule; empty without
    std::string dueDate;               // "Calibration due: ..."; certificates only
    std::string verificationCode;      // the sentence; empty without a code
    // "Records at issue: 1234 · chain 3F9A-1C2B-7D0E-55AA"; certificates with a head only.
    std::string chainHead;
    std::string calibratedBy;          // operator, laboratory
    std::optional<BudgetText> budget;
};

inline constexpr const char* NO_VALUE_TEXT = "no value";

// "Verification O.K.", "FAILED (image mismatch)", ..., "INTERRUPTED".
std::string verificationText(const std::optional<WriteOutcome>& outcome);

// The value of the fact with this caption in either list; empty without one.
std::string factValue(const CertificateContent& content, const std::string& caption);

// Deviations are the dew point a calibration gives at the reference
// capacitance minus the reference dew point. A certificate of a write that
// did not verify shows no as-left values, whatever the input holds.
// Conformity is decided on the values as printed: the deviation to 0.1 and
// U rounded up to 0.01.
CertificateContent certificateContent(const CertificateInput& input);

}  // namespace kaldra
