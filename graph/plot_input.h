#pragma once
// The numbers one plot starts from: the axis range and the points, read from
// the table, the range edits or the simulation image. Reading them may raise
// NumberConversionError or FloatingPointError; nothing is drawn before they
// are all read.

#include <vector>

#include "graph/plot_request.h"

namespace kaldra {

// The ends of both axes. The Min ends map to the left and bottom edges of the
// frame, the Max ends to the right and top; a reversed range mirrors the axis.
struct AxisRange {
    float capacitanceMin = 0.0f;  // pF
    float capacitanceMax = 0.0f;  // pF
    float dewPointMin = 0.0f;     // degrees C
    float dewPointMax = 0.0f;     // degrees C

    bool operator==(const AxisRange&) const = default;
};

struct PlotPoint {
    float dewPoint = 0.0f;     // degrees C
    float capacitance = 0.0f;  // pF

    bool operator==(const PlotPoint&) const = default;
};

// The model curve is sampled at this many capacitances from the range's Min
// up to, not including, its Max.
inline constexpr int MODEL_SAMPLE_COUNT = 1000;

// Autoscaling: rows 1 and lastCompleteRow give the ends, as they are.
AxisRange autoscaledRange(const CalibrationTable& table);
// The four edit texts, read with the table's parser and decimal separator.
AxisRange editedRange(const RangeTexts& texts, char decimalSeparator);

// The table's complete rows in row order. Rows that are not complete are left
// out, so the polyline joins the complete rows across any gap.
std::vector<PlotPoint> tablePoints(const CalibrationTable& table);

// MODEL_SAMPLE_COUNT points of the model held in the image, evaluated with
// the segment the transmitter would choose for each capacitance.
std::vector<PlotPoint> modelPoints(const CalibrationImage& image, const AxisRange& range);

struct PlotInput {
    AxisRange range;
    std::vector<PlotPoint> points;
};

PlotInput readPlotInput(const PlotRequest& request);

}  // namespace kaldra
