#include "graph/calibration_graph.h"

#include "graph/plot_input.h"
#include "graph/plot_renderer.h"
#include "graph/plot_scene.h"

namespace kaldra {

CalibrationGraph::CalibrationGraph(QSize size) : size_(size) {}

void CalibrationGraph::emptyPicture() {
    picture_ = QImage();
    notify();
}

void CalibrationGraph::plotGraph(const PlotRequest& request, bool& graphRescale,
                                 const QColor& curveColour) {
    const PlotInput input = readPlotInput(request);
    const PlotScene scene = plotScene(input.range, input.points, size_.width(), size_.height());
    if (graphRescale) {
        picture_ = QImage();
        graphRescale = false;
    }
    ensurePicture();
    renderPlotScene(picture_, scene, curveColour);
    notify();
    if (scene.error) throw *scene.error;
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
