#pragma once
// Where values land on the picture: the plot frame inside the picture and the
// mapping of a dew point to a pixel column and of a capacitance to a pixel
// row. Pixel y grows downwards, so the capacitance axis runs from the bottom
// edge up.

#include "graph/plot_input.h"

namespace kaldra {

struct PlotFrame {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const PlotFrame&) const = default;
};

// The frame leaves 4 % of the picture's width on the left for the capacitance
// labels, 2 % on the right, and 3 % of its height above and below.
PlotFrame plotFrame(int pictureWidth, int pictureHeight);

// Both raise FloatingPointError for a zero-width axis (at the division) and
// for a position that does not fit a pixel.
int dewPointToX(long double dewPoint, const AxisRange& range, const PlotFrame& frame);
int capacitanceToY(long double capacitance, const AxisRange& range, const PlotFrame& frame);

}  // namespace kaldra
