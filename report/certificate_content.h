#pragma once
// What a calibration certificate says, as texts: who calibrated which
// transmitter when, the reference points written, the dew point the
// transmitter's calibration gave at each reference capacitance before the
// write (as found) and after it (as left), and the deviations. Computed apart
// from any drawing so it can be checked directly.

#include <optional>
#include <string>
#include <vector>

#include "records/calibration_record.h"
#include "transmitter/calibration_image.h"

namespace kaldra {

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

// Everything a certificate is made from: one write and what surrounded it.
struct CertificateInput {
    std::string record;      // the write record's number, as shown
    std::string laboratory;  // the number, as shown
    IssuingLaboratory issuer;
    // Given by the store to a verified write's certificate; empty for a
    // report (a write that did not verify) and for a preview.
    std::string certificateNumber;
    std::string verificationCode;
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
};

// One row of the certificate's table. Texts in the table's forms: dew points
// and deviations with one decimal, capacitances as the table held them. A
// value the calibration cannot give (a damaged image) reads "no value".
struct CertificateRow {
    std::string referenceDewPoint;
    std::string capacitance;
    std::string asFoundDewPoint;
    std::string asFoundDeviation;
    std::string asLeftDewPoint;   // empty without an as-left calibration
    std::string asLeftDeviation;  // empty without an as-left calibration
};

// The deviation of largest size, with its sign, and the reference dew point
// where it occurs; no place when every deviation rounds to zero.
struct LargestDeviation {
    std::string deviation;
    std::string atReferenceDewPoint;
};

struct CertificateContent {
    std::vector<std::pair<std::string, std::string>> facts;  // caption, value
    std::string outcome;  // one sentence, plain
    bool showsAsLeft = false;
    std::vector<CertificateRow> rows;
    std::optional<LargestDeviation> largestAsFound;
    std::optional<LargestDeviation> largestAsLeft;
};

inline constexpr const char* NO_VALUE_TEXT = "no value";

// "Verification O.K.", "FAILED (image mismatch)", ..., "INTERRUPTED".
std::string verificationText(const std::optional<WriteOutcome>& outcome);

// Deviations are the dew point a calibration gives at the reference
// capacitance minus the reference dew point. A certificate of a write that
// did not verify shows no as-left values, whatever the input holds.
CertificateContent certificateContent(const CertificateInput& input);

}  // namespace kaldra
