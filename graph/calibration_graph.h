#pragma once
// The graph of the main window: the picture the plots accumulate on, and the
// plot operation behind "Calibration Data" and "Model Simulation".

#include <QColor>
#include <QImage>
#include <QSize>
#include <functional>
#include <optional>
#include <vector>

#include "calibration/errors.h"
#include "graph/plot_input.h"
#include "graph/plot_request.h"

namespace kaldra {

class CalibrationGraph {
public:
    // Image1's design size.
    static constexpr int DEFAULT_WIDTH = 681;
    static constexpr int DEFAULT_HEIGHT = 841;

    // size: the drawing surface's width and height in pixels; the plot frame
    // and any new picture take it.
    explicit CalibrationGraph(QSize size = QSize(DEFAULT_WIDTH, DEFAULT_HEIGHT));

    QSize size() const { return size_; }
    bool hasPicture() const { return !picture_.isNull(); }
    // A null image while there is no picture.
    const QImage& picture() const { return picture_; }

    // The drawing surface took another size: the picture is drawn again at
    // that size, each plot on it with the range, points and colour it had.
    void resize(QSize size);

    // "Clear": no picture until the next plot, which starts on a white one.
    // graphRescale is not touched.
    void emptyPicture();

    // Reads the range and points (NumberConversionError or FloatingPointError
    // here leave the picture and graphRescale as they were), empties the
    // picture first when graphRescale is set (clearing the flag), then draws
    // grid, labels, titles and the curve in curveColour over the picture. A
    // zero-width axis raises FloatingPointError after the drawing that came
    // before the division it stopped at.
    void plotGraph(const PlotRequest& request, bool& graphRescale, const QColor& curveColour);

    // Called after every change of the picture, also when a plot then raises,
    // so the view can show what was drawn. The image is null after emptying.
    void setPictureListener(std::function<void(const QImage&)> listener) {
        listener_ = std::move(listener);
    }

private:
    struct DrawnPlot {
        PlotInput input;
        QColor colour;
    };

    void ensurePicture();
    // What stopped the plot's drawing, if anything did.
    std::optional<FloatingPointError> draw(const DrawnPlot& plot);
    void notify() const;

    QSize size_;
    QImage picture_;
    // What the picture shows, oldest first.
    std::vector<DrawnPlot> drawn_;
    std::function<void(const QImage&)> listener_;
};

}  // namespace kaldra
