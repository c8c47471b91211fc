/*
 * Turns calibration conditions and captured rows into compact JSON and back, and collects the
 * captured rows from a table. Values that are absent are left out when writing, and reading takes
 * a missing key as absent or gives it a default where one exists. Text that is no JSON, a bad due
 * date, an unknown decision rule or a faulty row makes the whole result nothing, so a caller does
 * not get half of what was stored.
 */
#include "records/calibration_details.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kaldra {

namespace {

constexpr const char* DATE_FORMAT = "yyyy-MM-dd";

// An absent number leaves its key out instead of storing a zero, so a stated tolerance of 0 stays
// distinct from none.
void putNumber(QJsonObject& object, const char* key, const std::optional<double>& value) {
    if (value) object.insert(key, *value);
}

// Nothing for a missing key and for a value of another type: the text "0.5" is not converted.
std::optional<double> numberOf(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble()) return std::nullopt;
    return value.toDouble();
}

// A missing key and a value that is not text both give an empty string.
std::string textOf(const QJsonObject& object, const char* key) {
    return object.value(key).toString().toStdString();
}

}  // namespace

QByteArray conditionsJson(const CalibrationConditions& conditions) {
    // QJsonObject keeps its keys sorted, so the bytes depend only on the values.
    QJsonObject object;
    object.insert("referenceName", QString::fromStdString(conditions.referenceName));
    object.insert("referenceSerial", QString::fromStdString(conditions.referenceSerial));
    object.insert("referenceCertificate", QString::fromStdString(conditions.referenceCertificate));
    if (conditions.referenceDue)
        object.insert("referenceDue", conditions.referenceDue->toString(DATE_FORMAT));
    putNumber(object, "referenceUncertainty", conditions.referenceUncertainty);
    putNumber(object, "chamberUncertainty", conditions.chamberUncertainty);
    object.insert("resolution", conditions.resolution);
    putNumber(object, "tolerance", conditions.tolerance);
    object.insert("decisionRule", QString::fromStdString(decisionRuleName(conditions.decisionRule)));
    object.insert("intervalMonths", conditions.intervalMonths);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<CalibrationConditions> conditionsFromJson(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    CalibrationConditions conditions;
    conditions.referenceName = textOf(object, "referenceName");
    conditions.referenceSerial = textOf(object, "referenceSerial");
    conditions.referenceCertificate = textOf(object, "referenceCertificate");
    // Without the key there is no due date, which is valid. A key whose value does not parse
    // rejects the conditions, so a damaged date is not mistaken for an unstated one.
    if (object.contains("referenceDue")) {
        const QDate due = QDate::fromString(object.value("referenceDue").toString(), DATE_FORMAT);
        if (!due.isValid()) return std::nullopt;
        conditions.referenceDue = due;
    }
    conditions.referenceUncertainty = numberOf(object, "referenceUncertainty");
    conditions.chamberUncertainty = numberOf(object, "chamberUncertainty");
    // Older or shorter JSON without a resolution still loads, with 0.1; reference and chamber
    // uncertainty and tolerance stay empty instead.
    conditions.resolution = numberOf(object, "resolution").value_or(DEFAULT_RESOLUTION);
    conditions.tolerance = numberOf(object, "tolerance");
    const std::optional<DecisionRule> rule =
        decisionRuleFromName(textOf(object, "decisionRule"));
    // The rule has no fallback here: a name decisionRuleFromName does not know rejects the
    // conditions.
    if (!rule) return std::nullopt;
    conditions.decisionRule = *rule;
    // The default of 12 also replaces a value that is no whole number, such as 12.5.
    conditions.intervalMonths = object.value("intervalMonths").toInt(DEFAULT_INTERVAL_MONTHS);
    return conditions;
}

QDate dueDateAfter(const QDate& calibrated, int months) {
    // QDate::addMonths keeps the day where the month has it and takes the
    // month's last day otherwise.
    return calibrated.addMonths(months);
}

// Rows without a spread are skipped, so the row number travels with each entry: captures in rows 3
// and 7 give two entries, numbered 3 and 7.
std::vector<CapturedRow> capturedRowsOf(const CalibrationTable& table) {
    std::vector<CapturedRow> rows;
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= CalibrationTable::LAST_DATA_ROW; ++row)
        if (const std::optional<CapturedSpread> spread = table.capturedSpread(row))
            rows.push_back({row, *spread});
    return rows;
}

QByteArray capturedRowsJson(const std::vector<CapturedRow>& rows) {
    QJsonArray array;
    for (const CapturedRow& row : rows)
        array.append(QJsonObject{{"row", row.row},
                                 {"dewPointSd", row.spread.dewPointSd},
                                 {"capacitanceSd", row.spread.capacitanceSd},
                                 {"readings", row.spread.readings}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// An empty array gives an empty list, not nothing. One faulty entry discards the whole list.
std::optional<std::vector<CapturedRow>> capturedRowsFromJson(const QByteArray& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray()) return std::nullopt;
    std::vector<CapturedRow> rows;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        const std::optional<double> dewPointSd = numberOf(object, "dewPointSd");
        const std::optional<double> capacitanceSd = numberOf(object, "capacitanceSd");
        // A missing or non-numeric row becomes 0, which the range check below refuses; an entry
        // that is no object fails there too, for want of its numbers.
        const int row = object.value("row").toInt(0);
        if (!dewPointSd || !capacitanceSd || row < CalibrationTable::FIRST_DATA_ROW ||
            row > CalibrationTable::LAST_DATA_ROW)
            return std::nullopt;
        // A missing count of readings is accepted as 0, unlike the two deviations.
        rows.push_back({row, {*dewPointSd, *capacitanceSd, object.value("readings").toInt(0)}});
    }
    return rows;
}

}  // namespace kaldra
