#pragma once
// What a write records besides the bytes: for whom and by whom it was done,
// and the conditions it was done under (the reference standard, the
// uncertainty contributions, the tolerance and the calibration interval, as
// the laboratory profile stated them at the time). A certificate made years
// later states the reference that was used, not today's.

#include <QByteArray>
#include <QDate>
#include <optional>
#include <string>
#include <vector>

#include "calibration/calibration_table.h"
#include "calibration/measurement_uncertainty.h"

namespace kaldra {

inline constexpr int DEFAULT_INTERVAL_MONTHS = 12;
inline constexpr double DEFAULT_RESOLUTION = 0.1;  // degrees C dew point

// Texts are UTF-8. Numbers in degrees C dew point.
struct CalibrationConditions {
    std::string referenceName;
    std::string referenceSerial;
    std::string referenceCertificate;
    std::optional<QDate> referenceDue;          // when the reference is due for calibration
    std::optional<double> referenceUncertainty;  // expanded, k = 2
    std::optional<double> chamberUncertainty;    // standard
    double resolution = DEFAULT_RESOLUTION;
    std::optional<double> tolerance;  // +/-; no conformity statement without one
    DecisionRule decisionRule = DecisionRule::Simple;
    int intervalMonths = DEFAULT_INTERVAL_MONTHS;

    bool operator==(const CalibrationConditions&) const = default;
};

struct CapturedRow {
    int row = 0;  // 1 to 21
    CapturedSpread spread;

    bool operator==(const CapturedRow&) const = default;
};

// The captured rows of a table, top to bottom.
std::vector<CapturedRow> capturedRowsOf(const CalibrationTable& table);

// The captured rows as the store keeps them: compact JSON, keys in a fixed
// order. Nothing for text that is no such JSON.
QByteArray capturedRowsJson(const std::vector<CapturedRow>& rows);
std::optional<std::vector<CapturedRow>> capturedRowsFromJson(const QByteArray& json);

struct CalibrationDetails {
    std::string customer;
    std::string order;
    std::string operatorName;
    // The reference was past its due date when the write ran, and the
    // operator went ahead.
    bool referenceOverdue = false;
    // Nothing for a record made before conditions were kept (or a restore).
    std::optional<CalibrationConditions> conditions;
    // The rows of the table written that were captured from a plateau of the
    // reference instrument, with how their readings scattered.
    std::vector<CapturedRow> capturedRows;
    // The doubts the table raised (rows that do not rise together, a
    // capacitance of zero or below, a dew point outside the transmitter's
    // range), a line each, when the operator had it written all the same;
    // empty when it raised none.
    std::string acceptedTableDoubts;

    bool operator==(const CalibrationDetails&) const = default;
};

// The conditions as the store keeps them: compact JSON with the keys in a
// fixed order, so equal conditions are equal bytes.
QByteArray conditionsJson(const CalibrationConditions& conditions);
// Nothing for text that is no such JSON.
std::optional<CalibrationConditions> conditionsFromJson(const QByteArray& json);

// The day the calibration falls due: `months` after `calibrated`, on the
// last day of the month when that month is shorter (31 January + 1 month is
// 28 or 29 February).
QDate dueDateAfter(const QDate& calibrated, int months);

}  // namespace kaldra
