/*
 * Maps values to pixels by taking their fraction of the axis range, scaling it by the frame's size
 * and adding it to the left edge or subtracting it from the bottom.
 */
#include "graph/plot_geometry.h"

#include "graph/plot_arithmetic.h"

namespace kaldra {

PlotFrame plotFrame(int pictureWidth, int pictureHeight) {
    return {pictureWidth * 4 / 100, pictureWidth * 98 / 100, pictureHeight * 3 / 100,
            pictureHeight * 97 / 100};
}

int dewPointToX(long double dewPoint, const AxisRange& range, const PlotFrame& frame) {
    const long double fraction =
        quotient(dewPoint - range.dewPointMin,
                 static_cast<long double>(range.dewPointMax) - range.dewPointMin);
    // With a 1000 pixel wide picture and a range of -100 to 30, -35 gives 0.5 * 940 + 40 = 510.
    return toPixel(static_cast<long long>(truncToInt(fraction * frame.width())) + frame.left);
}

int capacitanceToY(long double capacitance, const AxisRange& range, const PlotFrame& frame) {
    const long double fraction =
        quotient(capacitance - range.capacitanceMin,
                 static_cast<long double>(range.capacitanceMax) - range.capacitanceMin);
    return toPixel(frame.bottom - static_cast<long long>(truncToInt(fraction * frame.height())));
}

}  // namespace kaldra
