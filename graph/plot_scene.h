#pragma once
// One plot as an ordered list of drawing operations in pixels: the dew-point
// grid with its labels, the capacitance grid with its labels, the two axis
// titles and the curve. A renderer replays the list in order onto the picture.
//
// A zero-width axis or a position too far off for a pixel stops the list at
// the operation that needed it; the operations before it are kept and drawn,
// and the error is raised after them.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "calibration/errors.h"
#include "graph/plot_geometry.h"
#include "graph/plot_input.h"

namespace kaldra {

struct PixelPoint {
    int x = 0;
    int y = 0;

    bool operator==(const PixelPoint&) const = default;
};

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;

    bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb GRID_GREY{128, 128, 128};  // grid lines and their labels
inline constexpr Rgb TITLE_BLACK{0, 0, 0};

// A dotted grey grid line.
struct GridLine {
    PixelPoint from;
    PixelPoint to;

    bool operator==(const GridLine&) const = default;
};

// Text with its top-left corner at topLeft, on a transparent background.
struct Label {
    PixelPoint topLeft;
    std::string text;  // UTF-8
    Rgb colour;

    bool operator==(const Label&) const = default;
};

// The curve, in the colour chosen for this plot. Fewer than two points draw
// nothing.
struct Polyline {
    std::vector<PixelPoint> points;

    bool operator==(const Polyline&) const = default;
};

using PlotOperation = std::variant<GridLine, Label, Polyline>;

struct PlotScene {
    std::vector<PlotOperation> operations;
    std::optional<FloatingPointError> error;  // raise after drawing the operations
};

inline constexpr const char* DEW_POINT_TITLE = "DP[°C]";
inline constexpr const char* CAPACITANCE_TITLE = "C[nF]";

// The capacitance grid's step in nF: one line every m nF, m growing by one
// for every 20000 pF of range so the labels do not crowd.
long long capacitanceGridStep(const AxisRange& range);

PlotScene plotScene(const AxisRange& range, const std::vector<PlotPoint>& points, int pictureWidth,
                    int pictureHeight);

}  // namespace kaldra
