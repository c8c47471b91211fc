#pragma once
// A write record's worth of certificate input for the tests: a six-point
// reference table, the as-left image built from it and an as-found image
// built from the same capacitances with the dew points shifted, so every
// as-found deviation is known by hand.

#include <string>
#include <vector>

#include "calibration/calibration_model.h"
#include "report/certificate_content.h"

namespace kaldra::testing {

inline const std::vector<ReferencePoint> REFERENCE_POINTS = {
    {"-80.0", "236"},  {"-60.0", "1204"},  {"-40.0", "3870"},
    {"-20.0", "9810"}, {"0.0", "20100"},  {"20.0", "36500"},
};

// The dew points the transmitter held before the write: each reference dew
// point plus these shifts.
inline const std::vector<std::string> AS_FOUND_DEW_POINTS = {"-78.5", "-58.5", "-38.5",
                                                             "-22.0", "1.5",   "21.5"};
inline const std::vector<std::string> AS_FOUND_DEVIATIONS = {"1.5",  "1.5", "1.5",
                                                             "-2.0", "1.5", "1.5"};

inline CalibrationImage imageOf(const std::vector<ReferencePoint>& points) {
    CalibrationTable table('.');
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int row = CalibrationTable::FIRST_DATA_ROW + static_cast<int>(i);
        table.setCellText(CalibrationTable::DEW_POINT_COLUMN, row, points[i].dewPoint);
        table.setCellText(CalibrationTable::CAPACITANCE_COLUMN, row, points[i].capacitance);
    }
    CalibrationImage image;
    buildCalibrationModel(table, "S-0042", image);
    return image;
}

inline CertificateInput verifiedWrite() {
    std::vector<ReferencePoint> asFound = REFERENCE_POINTS;
    for (std::size_t i = 0; i < asFound.size(); ++i) asFound[i].dewPoint = AS_FOUND_DEW_POINTS[i];
    CertificateInput input;
    input.laboratory = "7";
    input.station = "calib-bench-2";
    input.dateTime = "2026-12-15 09:41";
    input.transmitterType = "Orvix-7";
    input.serialNumber = "40123";
    input.sensorId = "S-0042";
    input.outcome = WriteOutcome::Verified;
    input.referencePoints = REFERENCE_POINTS;
    input.asFound = imageOf(asFound);
    input.asLeft = imageOf(REFERENCE_POINTS);
    return input;
}

// The verified write as an accredited laboratory issues it: every field
// given, a reference with U = 0.2 (k = 2), a chamber of 0.05 and readings to
// 0.1, so U = 0.24 at every point (worked in measurement_uncertainty_test),
// against a tolerance of +/-0.5 under the guarded rule.
inline CertificateInput issuedCertificate() {
    CertificateInput input = verifiedWrite();
    input.record = "17";
    input.issuer = {"Kalibrierlabor Nord", "Hafenstraße 12\n24103 Kiel", "D-K-12345-01-00"};
    input.certificateNumber = "KN-2026-000001";
    input.verificationCode = "7KQ2-M9XD-4HTA";
    input.recordsAtIssue = "1234";
    input.chainDigest = "3F9A-1C2B-7D0E-55AA";
    input.calibrationDate = "2026-12-15";
    input.issueDate = "2026-12-16";
    input.dueDate = "2027-12-15";
    input.details.customer = "Acme Dew GmbH";
    input.details.order = "PO-88213";
    input.details.operatorName = "Jana Petersen";
    CalibrationConditions conditions;
    conditions.referenceName = "Chilled-mirror hygrometer CM-2";
    conditions.referenceSerial = "REF-4471";
    conditions.referenceCertificate = "C-123";
    conditions.referenceDue = QDate(2027, 5, 1);
    conditions.referenceUncertainty = 0.2;
    conditions.chamberUncertainty = 0.05;
    conditions.resolution = 0.1;
    conditions.tolerance = 0.5;
    conditions.decisionRule = DecisionRule::Guarded;
    input.details.conditions = conditions;
    return input;
}

}  // namespace kaldra::testing
