/*
 * Fills a calibration table from an image and finds the first place where the image's points stop
 * rising. A segment stores its upper point as a capacitance bound plus a quadratic, so the dew
 * point has to be computed by evaluating that quadratic at the bound. Decoding writes rounded text
 * into cells, while the order check works on the unrounded values and never touches the table. The
 * two are independent and may run in either order.
 */
#include "calibration/image_decoding.h"

#include <algorithm>

#include "calibration/errors.h"
#include "calibration/number_text.h"

namespace kaldra {

namespace {

void checkSegmentCount(const CalibrationImage& image) {
    const int count = image.segmentCount();
    if (count > CalibrationImage::MAX_SEGMENTS)
        throw ImageError("The calibration image holds " + std::to_string(count) +
                         " segments; at most " + std::to_string(CalibrationImage::MAX_SEGMENTS) +
                         " fit the table.");
}

// The segment's quadratic at its own bound: the dew point of its upper point.
long double dewPointAtBound(const SegmentRecord& segment) {
    // Widening the bound first makes every product and sum below run in long double, so rounding
    // waits until the cell text is made.
    const long double x = segment.bound;
    return segment.a * (x * x) + segment.b * x + segment.c;
}

void writeRow(CalibrationTable& table, int row, float capacitance, long double dewPoint) {
    table.setCellText(CalibrationTable::DEW_POINT_COLUMN, row,
                      dewPointText(dewPoint, table.decimalSeparator()));
    table.setCellText(CalibrationTable::CAPACITANCE_COLUMN, row,
                      capacitanceTextFromImage(capacitance));
}

struct DecodedPoint {
    float capacitance;  // nF
    long double dewPoint;
};

DecodedPoint rowPoint(const CalibrationImage& image, int row) {
    if (row == CalibrationTable::FIRST_DATA_ROW)
        return {image.firstPointCapacitance(), image.firstPointDewPoint()};
    // The first data row has no segment of its own, so the row after it maps to segment 0, the
    // next to segment 1.
    const SegmentRecord segment = image.segment(row - CalibrationTable::FIRST_DATA_ROW - 1);
    return {segment.bound, dewPointAtBound(segment)};
}

}  // namespace

std::string decodeImageIntoTable(const CalibrationImage& image, CalibrationTable& table) {
    // Must come before clearDataRows: when it throws, the table still has its old rows.
    checkSegmentCount(image);
    table.clearDataRows();
    writeRow(table, CalibrationTable::FIRST_DATA_ROW, image.firstPointCapacitance(),
             image.firstPointDewPoint());
    for (int k = 0; k < image.segmentCount(); ++k) {
        const SegmentRecord segment = image.segment(k);
        writeRow(table, CalibrationTable::FIRST_DATA_ROW + 1 + k, segment.bound,
                 dewPointAtBound(segment));
    }
    return image.sensorIdText();
}

std::optional<int> rowBreakingOrder(const CalibrationImage& image) {
    // This path does not throw on an excessive segment count; it caps it. With no segments the
    // loop below is skipped and the result is nullopt.
    const int count = std::min<int>(image.segmentCount(), CalibrationImage::MAX_SEGMENTS);
    const int lastRow = CalibrationTable::FIRST_DATA_ROW + count;
    for (int row = CalibrationTable::FIRST_DATA_ROW + 1; row <= lastRow; ++row) {
        const DecodedPoint lower = rowPoint(image, row - 1);
        const DecodedPoint upper = rowPoint(image, row);
        // Written so that a NaN, which compares false, breaks the order too.
        if (!(upper.capacitance > lower.capacitance && upper.dewPoint > lower.dewPoint))
            return row;
    }
    return std::nullopt;
}

std::string rowBreakingOrderText(int row) {
    return "Row " + std::to_string(row) +
           " breaks the order of the calibration: capacitance and dew point must rise together "
           "from row to row.\rThe transmitter may hold an incomplete calibration.";
}

}  // namespace kaldra
