#pragma once
// Draws a plot scene onto the graph's picture with QPainter.

#include <QColor>
#include <QImage>

#include "graph/plot_scene.h"

namespace kaldra {

inline constexpr int LABEL_POINT_SIZE = 8;

// Replays the scene's operations in order over what the picture already
// shows: grid lines dotted grey, labels in their colour on a transparent
// background with their top-left corner at the given point, the curve solid in
// curveColour. Antialiasing is off so grid dots and curve pixels stay crisp.
void renderPlotScene(QImage& picture, const PlotScene& scene, const QColor& curveColour);

}  // namespace kaldra
