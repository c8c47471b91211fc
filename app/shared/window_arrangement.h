#pragma once
// Where the main window's groups and its picture stand in the area below the
// title bar and above the status bar. At the design size and taller every
// group stands where the window was designed and the picture takes the room
// to the right and below; on a shorter screen (1366 x 768 and its task bar)
// the "Last Calibration" group goes to the foot of the table, the "Graph"
// group below the picture, and the table shows fewer rows at a time. Inside
// each group the controls keep their places; only the table's grid and the
// buttons below it follow the height of their group.

#include <QRect>
#include <QSize>

namespace kaldra {

// The window's design area (1433 x 895 at 120 pixels per inch).
inline constexpr QSize DESIGN_AREA(1433, 895);

struct WindowArrangement {
    QRect calibrationData;  // GroupBox1
    QRect interfaceGroup;   // GroupBox2
    QRect transmitter;      // GroupBox3
    QRect graphGroup;       // GroupBox5
    QRect lastCalibration;  // GroupBox4
    QRect picture;          // Image1
    // Inside GroupBox1: the grid's height and the tops of the two button rows.
    int gridHeight = 0;
    int rowButtonsTop = 0;
    int fileButtonsTop = 0;
};

// The smallest area the groups fit in; a smaller one scrolls.
QSize smallestWindowArea();

// area smaller than smallestWindowArea() is taken as that.
WindowArrangement arrangeWindow(QSize area);

// Where a window of `size` stands centred in a screen's free area, its top
// left corner kept inside that area when the window is larger.
QPoint centredIn(QSize size, const QRect& available);

}  // namespace kaldra
