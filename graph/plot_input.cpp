/*
 * Gathers the axis range and the points for one plot, narrowing them to single precision.
 * readPlotInput settles the range first, from the table or the edit texts, then collects points
 * from the table's rows or by evaluating the model across that range. Errors raised on the way are
 * not caught here, so a caller gets either a whole PlotInput or none.
 */
#include "graph/plot_input.h"

#include <algorithm>

#include "calibration/calibration_evaluation.h"
#include "calibration/number_text.h"
#include "graph/plot_arithmetic.h"
#include "calibration/extended_precision.h"

namespace kaldra {

namespace {

constexpr int DEW_POINT = CalibrationTable::DEW_POINT_COLUMN;
constexpr int CAPACITANCE = CalibrationTable::CAPACITANCE_COLUMN;

bool isComplete(const CalibrationTable& table, int row) {
    // Only emptiness is tested, so a row whose cells hold text that is not a number still counts
    // as complete and reaches cellNumber.
    return !table.cellText(DEW_POINT, row).empty() && !table.cellText(CAPACITANCE, row).empty();
}

float cellF32(const CalibrationTable& table, int column, int row) {
    return toF32(table.cellNumber(column, row));
}

PlotPoint modelPoint(const CalibrationImage& image, const AxisRange& range, int i) {
    const long double span = static_cast<long double>(range.capacitanceMax) - range.capacitanceMin;
    // Over 0 to 80000 pF, sample 1 lies at 80 and sample 999 at 79920. A reversed range has a
    // negative span, so the samples descend from Min.
    const float capacitance = toF32(range.capacitanceMin + span * i / MODEL_SAMPLE_COUNT);
    return {calibratedDewPoint(image, capacitance), capacitance};
}

}  // namespace

AxisRange autoscaledRange(const CalibrationTable& table) {
    const int last = table.lastCompleteRow();
    const int first = CalibrationTable::FIRST_DATA_ROW;
    AxisRange range;
    // The ends come from row position, not from a search for extremes: a table whose values fall
    // from first to last row gives a reversed range.
    range.capacitanceMin = cellF32(table, CAPACITANCE, first);
    range.capacitanceMax = cellF32(table, CAPACITANCE, last);
    range.dewPointMin = cellF32(table, DEW_POINT, first);
    range.dewPointMax = cellF32(table, DEW_POINT, last);
    return range;
}

AxisRange editedRange(const RangeTexts& texts, char decimalSeparator) {
    AxisRange range;
    range.capacitanceMin = toF32(parseNumber(texts.capacitanceMin, decimalSeparator));
    range.capacitanceMax = toF32(parseNumber(texts.capacitanceMax, decimalSeparator));
    range.dewPointMin = toF32(parseNumber(texts.dewPointMin, decimalSeparator));
    range.dewPointMax = toF32(parseNumber(texts.dewPointMax, decimalSeparator));
    return range;
}

std::vector<PlotPoint> tablePoints(const CalibrationTable& table) {
    std::vector<PlotPoint> points;
    for (int row = CalibrationTable::FIRST_DATA_ROW; row <= CalibrationTable::LAST_DATA_ROW;
         ++row) {
        if (!isComplete(table, row)) continue;
        // Reading the dew point first means its error is the one raised when both cells of a row
        // are unreadable.
        const float dewPoint = cellF32(table, DEW_POINT, row);
        points.push_back({dewPoint, cellF32(table, CAPACITANCE, row)});
    }
    return points;
}

std::vector<PlotPoint> modelPoints(const CalibrationImage& image, const AxisRange& range) {
    std::vector<PlotPoint> points;
    points.reserve(MODEL_SAMPLE_COUNT);
    for (int i = 0; i < MODEL_SAMPLE_COUNT; ++i) points.push_back(modelPoint(image, range, i));
    return points;
}

PlotInput readPlotInput(const PlotRequest& request) {
    PlotInput input;
    // The model branch below samples across input.range, so this must come first. With autoscaling
    // the edit texts are never parsed, and a bad text there raises nothing.
    input.range = request.autoscaling
                      ? autoscaledRange(request.table)
                      : editedRange(request.rangeTexts, request.table.decimalSeparator());
    input.points = request.source == PlotSource::CalibrationData
                       ? tablePoints(request.table)
                       : modelPoints(request.simulationImage, input.range);
    return input;
}

}  // namespace kaldra
