/*
 * Replays a plot scene through a single QPainter that lives for the whole call. std::visit hands
 * each operation to the matching overload of SceneRenderer, so a new kind of PlotOperation needs
 * an overload here before this compiles. Each overload that draws sets its own pen first, so none
 * depends on the operation before it.
 */
#include "graph/plot_renderer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QString>

namespace kaldra {

namespace {

constexpr int PEN_WIDTH = 1;

QColor toQColor(const Rgb& rgb) {
    return QColor(rgb.red, rgb.green, rgb.blue);
}

QPoint toQPoint(const PixelPoint& point) {
    return QPoint(point.x, point.y);
}

class SceneRenderer {
public:
    // The painter stays active on the picture until the renderer is destroyed, so the picture must
    // outlive it and take no second painter meanwhile.
    SceneRenderer(QImage& picture, const QColor& curveColour)
        : painter_(&picture), curveColour_(curveColour) {
        painter_.setRenderHint(QPainter::Antialiasing, false);
        painter_.setBackgroundMode(Qt::TransparentMode);
        QFont font = painter_.font();  // the surface's default family, only the size set
        font.setPointSize(LABEL_POINT_SIZE);
        painter_.setFont(font);
    }

    void operator()(const GridLine& line) {
        painter_.setPen(QPen(toQColor(GRID_GREY), PEN_WIDTH, Qt::DotLine));
        painter_.drawLine(toQPoint(line.from), toQPoint(line.to));
    }

    void operator()(const Label& label) {
        // Setting a pen by colour alone also makes it solid, which clears the dotted style a grid
        // line left behind.
        painter_.setPen(toQColor(label.colour));
        // QPainter places text by its baseline; the label's point is its top-left corner.
        const QString text = QString::fromStdString(label.text);
        const int baseline = label.topLeft.y + painter_.fontMetrics().ascent();
        // The font must already be set, as the text's width is measured with it: a right corner at
        // x 976 and a width of 80 start the text at 896.
        const int left = label.alignedRight
                             ? label.topLeft.x - painter_.fontMetrics().horizontalAdvance(text)
                             : label.topLeft.x;
        painter_.drawText(QPoint(left, baseline), text);
    }

    void operator()(const Polyline& curve) {
        if (curve.points.size() < 2) return;
        QPolygon polygon;
        for (const PixelPoint& point : curve.points) polygon << toQPoint(point);
        painter_.setPen(QPen(curveColour_, PEN_WIDTH, Qt::SolidLine));
        painter_.drawPolyline(polygon);
    }

private:
    QPainter painter_;
    QColor curveColour_;
};

}  // namespace

void renderPlotScene(QImage& picture, const PlotScene& scene, const QColor& curveColour) {
    SceneRenderer renderer(picture, curveColour);
    for (const PlotOperation& operation : scene.operations) std::visit(renderer, operation);
}

}  // namespace kaldra
