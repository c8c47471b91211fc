/*
 * Walks the complete rows of a table from the top and collects a readable doubt for each
 * suspicious one. A row is first judged on its own values, and only if it passes is it compared
 * with the row before, so it gets at most one doubt. Nothing is changed or refused here; the
 * caller receives the list and can join it into one text.
 */
#include "calibration/table_plausibility.h"

#include <optional>

#include "calibration/errors.h"

namespace kaldra {

namespace {

struct RowValues {
    long double dewPoint;
    long double capacitance;  // pF
};

// Turns a cell that does not parse into nullopt; other exceptions pass through.
std::optional<RowValues> rowValues(const CalibrationTable& table, int row) {
    try {
        return RowValues{table.cellNumber(CalibrationTable::DEW_POINT_COLUMN, row),
                         table.cellNumber(CalibrationTable::CAPACITANCE_COLUMN, row)};
    } catch (const NumberConversionError&) {
        return std::nullopt;
    }
}

std::string rowText(int row) {
    return "Row " + std::to_string(row) + ": ";
}

// What is wrong with one row on its own, or nothing.
std::optional<std::string> rowDoubt(const CalibrationTable& table, int row,
                                    const RowValues& values) {
    if (!(values.capacitance > 0))
        return rowText(row) + "capacitance " +
               table.cellText(CalibrationTable::CAPACITANCE_COLUMN, row) + " pF is not above zero.";
    // Both ends belong to the range, so -110 and 100 raise no doubt. The casts to int keep
    // std::to_string from printing six decimals.
    if (!(values.dewPoint >= TRANSMITTER_LOWEST_DEW_POINT_C &&
          values.dewPoint <= TRANSMITTER_HIGHEST_DEW_POINT_C))
        return rowText(row) + "dew point " + table.cellText(CalibrationTable::DEW_POINT_COLUMN, row) +
               " °C is outside the transmitter's range, " +
               std::to_string(static_cast<int>(TRANSMITTER_LOWEST_DEW_POINT_C)) + " to +" +
               std::to_string(static_cast<int>(TRANSMITTER_HIGHEST_DEW_POINT_C)) + " °C.";
    return std::nullopt;
}

}  // namespace

std::vector<TableDoubt> tableDoubts(const CalibrationTable& table) {
    std::vector<TableDoubt> doubts;
    std::optional<RowValues> previous;
    // With no complete rows this lies one below the first data row, and the loop does not run.
    const int lastRow = CalibrationTable::FIRST_DATA_ROW + table.completeRowCount() - 1;
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= lastRow; ++row) {
        const std::optional<RowValues> values = rowValues(table, row);
        // Ends the whole walk, keeping the doubts found so far; later rows are not examined.
        if (!values) break;
        if (std::optional<std::string> doubt = rowDoubt(table, row, *values))
            doubts.push_back({row, std::move(*doubt)});
        // Written so that a NaN, which compares false, breaks the order too.
        else if (previous && !(values->capacitance > previous->capacitance &&
                               values->dewPoint > previous->dewPoint))
            doubts.push_back({row, rowText(row) + "capacitance and dew point do not both rise "
                                                  "from row " +
                                       std::to_string(row - 1) + "."});
        // A doubted row still becomes the reference for the next. Capacitances 100, 900, 200, 300
        // with rising dew points therefore give a single doubt, at the 200.
        previous = values;
    }
    return doubts;
}

std::string tableDoubtsText(const std::vector<TableDoubt>& doubts) {
    std::string text;
    for (const TableDoubt& doubt : doubts) {
        // The separator goes between doubts only, so an empty list gives an empty text.
        if (!text.empty()) text += '\r';
        text += doubt.text;
    }
    return text;
}

}  // namespace kaldra
