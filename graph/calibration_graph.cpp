/*
 * Accumulates plots on one picture and keeps the list of what was drawn, so that a resize can
 * replay them in order at the new size. Picture and list are emptied together, or a resize would
 * bring back cleared plots.
 */
#include "graph/calibration_graph.h"

#include "graph/plot_input.h"
#include "graph/plot_renderer.h"
#include "graph/plot_scene.h"

namespace kaldra {

CalibrationGraph::CalibrationGraph(QSize size) : size_(size) {}

void CalibrationGraph::emptyPicture() {
    picture_ = QImage();
    drawn_.clear();
    notify();
}

void CalibrationGraph::resize(QSize size) {
    if (size == size_) return;
    size_ = size;
    // With no picture there is nothing to redraw or announce; the next plot creates one at the
    // stored size.
    if (!hasPicture()) return;
    picture_ = QImage();
    ensurePicture();
    // A plot that stopped at a zero-width axis was reported when it was made;
    // here it draws again what it drew then.
    for (const DrawnPlot& plot : drawn_) draw(plot);
    notify();
}

void CalibrationGraph::plotGraph(const PlotRequest& request, bool& graphRescale,
                                 const QColor& curveColour) {
    DrawnPlot plot{readPlotInput(request), curveColour};
    if (graphRescale) {
        picture_ = QImage();
        drawn_.clear();
        graphRescale = false;
    }
    ensurePicture();
    const std::optional<FloatingPointError> error = draw(plot);
    // Listed and announced before the throw, so a plot that stopped partway is still shown and is
    // replayed by a later resize.
    drawn_.push_back(std::move(plot));
    notify();
    if (error) throw *error;
}

std::optional<FloatingPointError> CalibrationGraph::draw(const DrawnPlot& plot) {
    const PlotScene scene =
        plotScene(plot.input.range, plot.input.points, size_.width(), size_.height());
    renderPlotScene(picture_, scene, plot.colour);
    return scene.error;
}

void CalibrationGraph::ensurePicture() {
    if (hasPicture()) return;
    picture_ = QImage(size_, QImage::Format_RGB32);
    picture_.fill(Qt::white);
}

void CalibrationGraph::notify() const {
    if (listener_) listener_(picture_);
}

}  // namespace kaldra
