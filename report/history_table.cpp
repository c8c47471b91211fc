/*
 * Builds the history as lists of cell texts and joins those same lists into CSV, so both forms
 * show the same values. Only position ties a cell to its heading, so historyColumns and historyRow
 * must change together.
 */
#include "report/history_table.h"

#include "report/csv_field.h"

namespace kaldra {

namespace {

constexpr const char* NONE = "-";

std::string csvLine(const QStringList& cells) {
    QStringList quoted;
    // Cells are quoted one by one before joining; quoting the joined line would swallow the
    // separators.
    for (const QString& cell : cells) quoted << csvField(cell, QLatin1Char(','));
    return quoted.join(QLatin1Char(',')).toStdString() + "\r\n";
}

}  // namespace

QStringList historyColumns() {
    return {"Record", "Time (UTC)", "Kind", "Laboratory", "Type", "Serial number", "Outcome"};
}

QStringList historyRow(const CalibrationRecord& record, const TypeNamer& typeName) {
    const std::string outcome = recordStateText(record);
    // ISODate on a UTC time ends in Z, as in 2026-11-30T08:15:00Z.
    return {
        QString::number(record.id),
        record.time.toUTC().toString(Qt::ISODate),
        QString::fromStdString(recordKindName(record.kind)),
        record.laboratory ? QString::number(*record.laboratory) : NONE,
        QString::fromStdString(typeName(record.deviceType)),
        QString::number(record.serialNumber),
        outcome.empty() ? NONE : QString::fromStdString(outcome),
    };
}

std::string historyCsv(const std::vector<CalibrationRecord>& records, const TypeNamer& typeName) {
    std::string csv = csvLine(historyColumns());
    for (const CalibrationRecord& record : records) csv += csvLine(historyRow(record, typeName));
    return csv;
}

}  // namespace kaldra
