/*
 * Draws the certificate's picture: the as-found curve, for a verified write the as-left curve too,
 * and rings at the reference points. The axis range comes from the reference points alone and is
 * passed to each drawing step, which is what makes curves and rings line up. When the points give
 * no range, the picture is null and the list of label rectangles empty. Labels that would crowd
 * each other are dropped from a scene before it is rendered. certificatePlotLabelRects applies the
 * same thinning to a scene without curves and returns where the labels lie.
 */
#include "report/certificate_plot.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <optional>

#include "calibration/errors.h"
#include "calibration/number_text.h"
#include "graph/calibration_graph.h"
#include "graph/plot_geometry.h"
#include "graph/plot_renderer.h"
#include "graph/plot_scene.h"

namespace kaldra {

namespace {

// The layout size in logical pixels; certificatePlot multiplies it by its scale for the real pixel
// count.
constexpr int WIDTH = CalibrationGraph::DEFAULT_WIDTH;
constexpr int HEIGHT = CalibrationGraph::DEFAULT_HEIGHT;
constexpr float MARGIN_SHARE = 0.05f;  // of each axis's span, so marks at the ends stay visible
constexpr int MARK_RADIUS = 4;
constexpr int LABEL_GAP = 2;  // pixels kept clear between two labels

std::vector<PlotPoint> referencePlotPoints(const CertificateInput& input) {
    std::vector<PlotPoint> points;
    for (const ReferencePoint& point : input.referencePoints) {
        try {
            // Both texts are parsed before anything is added, so a point with one bad number is
            // left out whole, from the range as well as from the marks.
            points.push_back({static_cast<float>(parseNumber(point.dewPoint, input.decimalSeparator)),
                              static_cast<float>(
                                  parseNumber(point.capacitance, input.decimalSeparator))});
        } catch (const NumberConversionError&) {
            // A reference the record holds as no number has no place on the plot.
        }
    }
    return points;
}

// The reference points' extent plus a margin; none when an axis has no span.
std::optional<AxisRange> plotRange(const std::vector<PlotPoint>& points) {
    // The extremes are dereferenced below, which an empty list would not allow.
    if (points.empty()) return std::nullopt;
    const auto [dewLow, dewHigh] = std::minmax_element(
        points.begin(), points.end(), [](auto& a, auto& b) { return a.dewPoint < b.dewPoint; });
    const auto [capLow, capHigh] =
        std::minmax_element(points.begin(), points.end(),
                            [](auto& a, auto& b) { return a.capacitance < b.capacitance; });
    const float dewSpan = dewHigh->dewPoint - dewLow->dewPoint;
    const float capSpan = capHigh->capacitance - capLow->capacitance;
    // Written as a negated comparison so that a NaN span is refused too. A single point, or points
    // sharing one dew point, has span 0 and gives no range.
    if (!(dewSpan > 0) || !(capSpan > 0)) return std::nullopt;
    // Capacitance limits go first, then dew point. Dew points from -80 to 20 span 100, so the
    // margin is 5 and the axis runs from -85 to 25.
    return AxisRange{capLow->capacitance - MARGIN_SHARE * capSpan,
                     capHigh->capacitance + MARGIN_SHARE * capSpan,
                     dewLow->dewPoint - MARGIN_SHARE * dewSpan,
                     dewHigh->dewPoint + MARGIN_SHARE * dewSpan};
}

// The metrics the renderer sets its labels with on this picture.
QFontMetrics labelMetrics(const QImage& picture) {
    QFont font;
    font.setPointSize(LABEL_POINT_SIZE);
    // The picture is passed because a point size turns into pixels by the resolution of the device
    // painted on.
    return QFontMetrics(font, &picture);
}

// Titles are known by their text alone, so a new title must be added here or it will be thinned
// out like a grid label.
bool isTitle(const Label& label) {
    return label.text == DEW_POINT_TITLE || label.text == CAPACITANCE_TITLE ||
           label.text == DEW_POINT_AXIS_TITLE || label.text == CAPACITANCE_AXIS_TITLE;
}

std::vector<QRect> labelRects(const PlotScene& scene, const QFontMetrics& metrics) {
    std::vector<QRect> rects;
    for (const PlotOperation& operation : scene.operations)
        if (const Label* label = std::get_if<Label>(&operation))
            rects.push_back(labelRect(*label, metrics));
    return rects;
}

bool touchesAny(const QRect& rect, const std::vector<QRect>& taken) {
    // Only one of the two rectangles is padded, so the gap counts once: a label whose last pixel
    // column is 49 reaches to 51, and a neighbour starting at 51 touches it while one at 52 does
    // not.
    const QRect padded = rect.adjusted(-LABEL_GAP, -LABEL_GAP, LABEL_GAP, LABEL_GAP);
    return std::any_of(taken.begin(), taken.end(),
                       [&](const QRect& other) { return padded.intersects(other); });
}

void drawCalibration(QImage& picture, const CalibrationImage& image, const AxisRange& range,
                     const QColor& colour) {
    try {
        // Laid out in logical size, not in the enlarged pixel count; the picture's device pixel
        // ratio does the scaling.
        const PlotScene scene = plotScene(range, modelPoints(image, range), WIDTH, HEIGHT);
        renderPlotScene(picture, withoutCrowdedLabels(scene, labelMetrics(picture)), colour);
    } catch (const FloatingPointError&) {
        // The curve of a damaged image cannot be sampled; the table says so.
    }
}

void markReferencePoints(QImage& picture, const std::vector<PlotPoint>& points,
                         const AxisRange& range) {
    // Must use the same size and range as the curves' scene, or the rings would drift off the
    // curves.
    const PlotFrame frame = plotFrame(WIDTH, HEIGHT);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(REFERENCE_MARK_COLOUR, 1.5));
    // Left unfilled so the curve stays visible inside the ring.
    painter.setBrush(Qt::NoBrush);
    for (const PlotPoint& point : points) {
        const QPoint centre(dewPointToX(point.dewPoint, range, frame),
                            capacitanceToY(point.capacitance, range, frame));
        painter.drawEllipse(centre, MARK_RADIUS, MARK_RADIUS);
    }
}

}  // namespace

QRect labelRect(const Label& label, const QFontMetrics& metrics) {
    const int width = metrics.horizontalAdvance(QString::fromStdString(label.text));
    // For a right-aligned label topLeft.x is its right edge: at x 50 with a width of 30 it starts
    // at 20.
    const int left = label.alignedRight ? label.topLeft.x - width : label.topLeft.x;
    return QRect(left, label.topLeft.y, width, metrics.height());
}

// Titles are taken first, so a grid label gives way to the title of its
// axis; grid labels then keep their place in the order the scene lists them.
PlotScene withoutCrowdedLabels(const PlotScene& scene, const QFontMetrics& metrics) {
    std::vector<QRect> taken;
    for (const PlotOperation& operation : scene.operations)
        if (const Label* label = std::get_if<Label>(&operation); label && isTitle(*label))
            taken.push_back(labelRect(*label, metrics));
    PlotScene thinned{{}, scene.error};
    for (const PlotOperation& operation : scene.operations) {
        const Label* label = std::get_if<Label>(&operation);
        // Titles skip the check, so they stay even if two of them overlap.
        if (label && !isTitle(*label)) {
            const QRect rect = labelRect(*label, metrics);
            // A dropped label is not added to taken and so blocks no other. If three in a row each
            // touch the next, the first stays, the second goes, and the third is measured against
            // the first.
            if (touchesAny(rect, taken)) continue;
            taken.push_back(rect);
        }
        thinned.operations.push_back(operation);
    }
    return thinned;
}

std::vector<QRect> certificatePlotLabelRects(const CertificateInput& input) {
    const std::optional<AxisRange> range = plotRange(referencePlotPoints(input));
    if (!range) return {};
    // Not painted on; it only supplies the resolution for the font metrics.
    QImage picture(WIDTH, HEIGHT, QImage::Format_RGB32);
    const PlotScene scene = plotScene(*range, {}, WIDTH, HEIGHT);
    return labelRects(withoutCrowdedLabels(scene, labelMetrics(picture)), labelMetrics(picture));
}

QImage certificatePlot(const CertificateInput& input, int scale) {
    const std::vector<PlotPoint> points = referencePlotPoints(input);
    const std::optional<AxisRange> range = plotRange(points);
    if (!range) return {};
    QImage picture(WIDTH * scale, HEIGHT * scale, QImage::Format_RGB32);
    // Lets drawing go on in logical coordinates, so text, lines and rings grow with the scale; at
    // scale 3 the picture holds nine times the pixels.
    picture.setDevicePixelRatio(scale);
    // A new QImage starts with undefined pixels, so the background has to be set before drawing.
    picture.fill(Qt::white);
    if (input.asFound) drawCalibration(picture, *input.asFound, *range, AS_FOUND_COLOUR);
    // An as-left image of an unverified write is not drawn. Coming second, this curve lies over
    // the as-found one where they meet.
    if (input.outcome == WriteOutcome::Verified && input.asLeft)
        drawCalibration(picture, *input.asLeft, *range, AS_LEFT_COLOUR);
    // Drawn last so the curves do not cover the rings.
    markReferencePoints(picture, points, *range);
    return picture;
}

}  // namespace kaldra
