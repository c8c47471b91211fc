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

// Text with its top-left corner at topLeft, on a transparent background; a
// label aligned right has its top-right corner there instead.
struct Label {
    PixelPoint topLeft;
    std::string text;  // UTF-8
    Rgb colour;
    bool alignedRight = false;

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
// What the short titles stand for, inside the frame where a rising curve
// leaves room: the capacitance axis's at the top left, the dew-point axis's
// at the bottom right. The table holds picofarads, the graph nanofarads.
inline constexpr const char* CAPACITANCE_AXIS_TITLE = "Capacitance [nF] (1 nF = 1000 pF)";
inline constexpr const char* DEW_POINT_AXIS_TITLE = "Dew point [°C]";
// The axis titles' distance from the frame, and the height kept for a line
// of label text.
inline constexpr int AXIS_TITLE_INSET = 4;
inline constexpr int LABEL_LINE_HEIGHT = 14;

// The capacitance grid's step in nF: one line every m nF, m growing by one
// for every 20000 pF of range so the labels do not crowd.
long long capacitanceGridStep(const AxisRange& range);

PlotScene plotScene(const AxisRange& range, const std::vector<PlotPoint>& points, int pictureWidth,
                    int pictureHeight);

}  // namespace kaldra
