#include "app/shared/window_arrangement.h"

#include <algorithm>

namespace kaldra {

namespace {

// The design's places, left, top, width and height in pixels.
constexpr QRect DESIGN_CALIBRATION_DATA(16, 24, 377, 721);
constexpr QRect DESIGN_INTERFACE(416, 24, 281, 113);
constexpr QRect DESIGN_TRANSMITTER(416, 152, 281, 369);
constexpr QRect DESIGN_GRAPH_GROUP(416, 536, 281, 305);
constexpr QRect DESIGN_LAST_CALIBRATION(16, 760, 377, 81);
constexpr QRect DESIGN_PICTURE(720, 0, 681, 841);

// Inside GroupBox1 as designed: the grid from 40 down, its bottom 120 above
// the group's; the buttons' rows 97 and 57 above the group's bottom.
constexpr int GRID_TOP = 40;
constexpr int BELOW_GRID = DESIGN_CALIBRATION_DATA.height() - GRID_TOP - 561;
constexpr int ROW_BUTTONS_ABOVE_BOTTOM = DESIGN_CALIBRATION_DATA.height() - 624;
constexpr int FILE_BUTTONS_ABOVE_BOTTOM = DESIGN_CALIBRATION_DATA.height() - 664;
// The heading and five rows of 24 pixels, with the grid's frame.
constexpr int SMALLEST_GRID = 6 * 24 + 2;

constexpr int GAP = 15;             // between groups stacked in a column
constexpr int COMPACT_MARGIN = 16;  // to the area's right and bottom edge
constexpr int SMALLEST_PICTURE_HEIGHT = 200;
// Right of the picture at the design size.
constexpr int DESIGN_RIGHT_MARGIN = DESIGN_AREA.width() - DESIGN_PICTURE.right() - 1;
constexpr int DESIGN_BOTTOM_MARGIN = DESIGN_AREA.height() - DESIGN_PICTURE.bottom() - 1;

int smallestWidth() {
    return DESIGN_PICTURE.left() + DESIGN_GRAPH_GROUP.width() + COMPACT_MARGIN;
}

int smallestHeight() {
    const int middleColumn = DESIGN_TRANSMITTER.bottom() + 1 + COMPACT_MARGIN;
    const int leftColumn = DESIGN_CALIBRATION_DATA.top() + GRID_TOP + SMALLEST_GRID + BELOW_GRID +
                           GAP + DESIGN_LAST_CALIBRATION.height() + COMPACT_MARGIN;
    const int pictureColumn =
        SMALLEST_PICTURE_HEIGHT + GAP + DESIGN_GRAPH_GROUP.height() + COMPACT_MARGIN;
    return std::max({middleColumn, leftColumn, pictureColumn});
}

void placeTableControls(WindowArrangement& arrangement) {
    const int height = arrangement.calibrationData.height();
    arrangement.gridHeight = height - GRID_TOP - BELOW_GRID;
    arrangement.rowButtonsTop = height - ROW_BUTTONS_ABOVE_BOTTOM;
    arrangement.fileButtonsTop = height - FILE_BUTTONS_ABOVE_BOTTOM;
}

// Tall enough for the design's columns: the groups as designed, the picture
// growing to the right and down.
WindowArrangement asDesigned(QSize area) {
    WindowArrangement arrangement{
        .calibrationData = DESIGN_CALIBRATION_DATA,
        .interfaceGroup = DESIGN_INTERFACE,
        .transmitter = DESIGN_TRANSMITTER,
        .graphGroup = DESIGN_GRAPH_GROUP,
        .lastCalibration = DESIGN_LAST_CALIBRATION,
        .picture = QRect(DESIGN_PICTURE.topLeft(),
                         QSize(std::max(area.width() - DESIGN_PICTURE.left() - DESIGN_RIGHT_MARGIN,
                                        DESIGN_GRAPH_GROUP.width()),
                               area.height() - DESIGN_BOTTOM_MARGIN)),
    };
    placeTableControls(arrangement);
    return arrangement;
}

// Shorter: "Last Calibration" at the foot of the table, which gives up rows,
// and "Graph" below the picture, which gives up height.
WindowArrangement compact(QSize area) {
    const int bottom = area.height() - COMPACT_MARGIN;
    WindowArrangement arrangement;
    arrangement.interfaceGroup = DESIGN_INTERFACE;
    arrangement.transmitter = DESIGN_TRANSMITTER;
    arrangement.lastCalibration =
        QRect(QPoint(DESIGN_LAST_CALIBRATION.left(), bottom - DESIGN_LAST_CALIBRATION.height()),
              DESIGN_LAST_CALIBRATION.size());
    const int tableBottom = arrangement.lastCalibration.top() - GAP;
    arrangement.calibrationData = QRect(
        DESIGN_CALIBRATION_DATA.topLeft(),
        QSize(DESIGN_CALIBRATION_DATA.width(), std::min(tableBottom - DESIGN_CALIBRATION_DATA.top(),
                                                        DESIGN_CALIBRATION_DATA.height())));
    arrangement.graphGroup =
        QRect(QPoint(DESIGN_PICTURE.left(), bottom - DESIGN_GRAPH_GROUP.height()),
              DESIGN_GRAPH_GROUP.size());
    arrangement.picture = QRect(DESIGN_PICTURE.topLeft(),
                                QSize(area.width() - DESIGN_PICTURE.left() - COMPACT_MARGIN,
                                      arrangement.graphGroup.top() - GAP - DESIGN_PICTURE.top()));
    placeTableControls(arrangement);
    return arrangement;
}

}  // namespace

QSize smallestWindowArea() {
    return QSize(smallestWidth(), smallestHeight());
}

QPoint centredIn(QSize size, const QRect& available) {
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(available.center());
    return QPoint(std::max(placed.left(), available.left()),
                  std::max(placed.top(), available.top()));
}

WindowArrangement arrangeWindow(QSize area) {
    area = area.expandedTo(smallestWindowArea());
    return area.height() >= DESIGN_AREA.height() ? asDesigned(area) : compact(area);
}

}  // namespace kaldra
