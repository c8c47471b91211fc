// The window's groups for the room there is: as designed at the design size,
// closed up without scroll bars on a 1366 x 768 screen, the graph taking the
// room of a larger one; and the login window centred on any screen.

#include <QApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

#include "app/login/login_form.h"
#include "app/shared/window_arrangement.h"
#include "window_fixture.h"

namespace kaldra::testing {
namespace {

// A title bar's height, which the window's frame takes from the screen.
constexpr int TITLE_BAR = 30;

class WindowLayout : public WindowFixture {
protected:
    // The area below the title bar, status bar included.
    void resizeWindow(QSize size) {
        window->setWindowState(Qt::WindowNoState);
        window->resize(size);
        QApplication::processEvents();
    }
    // The window's size that leaves `area` to the groups and the picture.
    void resizeDesignArea(QSize area) {
        for (int attempt = 0; attempt < 3 && scroll().widget()->size() != area; ++attempt)
            resizeWindow(window->size() + area - scroll().widget()->size());
    }
    QScrollArea& scroll() { return *qobject_cast<QScrollArea*>(window->centralWidget()); }
    bool scrolls() {
        return scroll().horizontalScrollBar()->maximum() > 0 ||
               scroll().verticalScrollBar()->maximum() > 0;
    }
    std::vector<QWidget*> groupsAndPicture() {
        return {f().GroupBox1, f().GroupBox2, f().GroupBox3,
                f().GroupBox4, f().GroupBox5, f().Image1};
    }
    int plottedPixels() {
        const QImage picture = f().Image1->pixmap().toImage();
        int red = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixelColor(x, y) == QColor(Qt::red)) ++red;
        return red;
    }
};

TEST_F(WindowLayout, AtTheDesignSizeEveryControlStandsAsDesigned) {
    resizeDesignArea(DESIGN_AREA);
    ASSERT_EQ(scroll().widget()->size(), DESIGN_AREA);
    QMainWindow pristine;
    Ui::TForm1 design;
    design.setupUi(&pristine);
    int compared = 0;
    for (QWidget* designed : pristine.centralWidget()->findChildren<QWidget*>()) {
        // The form's controls, not the parts a grid or a drop-down is made of.
        QWidget* parent = designed->parentWidget();
        if (parent != pristine.centralWidget() && !qobject_cast<QGroupBox*>(parent)) continue;
        const QString name = designed->objectName();
        QWidget* shown = window->findChild<QWidget*>(name);
        ASSERT_NE(shown, nullptr) << name.toStdString();
        EXPECT_EQ(shown->geometry(), designed->geometry()) << name.toStdString();
        ++compared;
    }
    EXPECT_GT(compared, 50);
    EXPECT_FALSE(scrolls());
}

// 1366 x 768 less a task bar of 40 and the title bar.
TEST_F(WindowLayout, A1366By768ScreenShowsEveryGroupWhole) {
    linkTransmitter();  // the Transmitter and Last Calibration groups shown
    resizeWindow(QSize(1366, 728 - TITLE_BAR));
    EXPECT_FALSE(scrolls());
    const QRect area = scroll().widget()->rect();
    EXPECT_TRUE(scroll().viewport()->rect().contains(area));
    const std::vector<QWidget*> placed = groupsAndPicture();
    for (QWidget* group : placed) {
        EXPECT_TRUE(group->isVisible()) << group->objectName().toStdString();
        EXPECT_TRUE(area.contains(group->geometry())) << group->objectName().toStdString();
        for (QWidget* other : placed) {
            if (other == group) continue;
            EXPECT_FALSE(group->geometry().intersects(other->geometry()))
                << group->objectName().toStdString() << " on " << other->objectName().toStdString();
        }
    }
    // The table's grid and its buttons stay inside their group, the grid
    // still showing most of the 21 rows.
    const QRect table = f().GroupBox1->rect();
    for (QWidget* control : f().GroupBox1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(table.contains(control->geometry())) << control->objectName().toStdString();
    EXPECT_GE(f().StringGrid1->height() / 24 - 1, 14);
    EXPECT_GE(f().Image1->width(), 600);
}

TEST_F(WindowLayout, ALargerWindowGivesTheRoomToTheGraphDrawnAgainAtItsSize) {
    window->Button1Click();  // the grid and titles only: the table is empty
    fillTable({{"-60", "1204"}, {"-20", "5873"}, {"20", "25790"}});
    window->Button1Click();
    const int atDesign = plottedPixels();
    ASSERT_GT(atDesign, 0);

    resizeWindow(QSize(1600, 1000 - TITLE_BAR));
    EXPECT_FALSE(scrolls());
    EXPECT_GT(f().Image1->width(), 681 + 100);
    EXPECT_GT(f().Image1->height(), 841 + 40);
    EXPECT_EQ(f().Image1->pixmap().size(), f().Image1->size());
    EXPECT_GT(plottedPixels(), atDesign);  // the same curve, longer

    resizeWindow(QSize(1366, 728 - TITLE_BAR));
    EXPECT_EQ(f().Image1->pixmap().size(), f().Image1->size());
    EXPECT_GT(plottedPixels(), 0);
}

TEST_F(WindowLayout, AScreenSmallerThanTheGroupsScrolls) {
    resizeWindow(QSize(900, 500));
    EXPECT_TRUE(scrolls());
    scroll().verticalScrollBar()->setValue(scroll().verticalScrollBar()->maximum());
    EXPECT_TRUE(window->statusBar()->isVisible());
}

TEST(ScreenPlacement, AWindowIsCentredAndKeptInsideTheFreeArea) {
    struct Case {
        QSize window;
        QRect available;
        QPoint topLeft;
    };
    const Case cases[] = {
        {{317, 228}, {0, 0, 1366, 728}, {524, 250}},
        {{317, 228}, {100, 40, 1366, 728}, {624, 290}},  // a task bar at the top and left
        {{1433, 922}, {0, 0, 1366, 728}, {0, 0}},        // larger: from the top left
        {{1433, 922}, {0, 32, 1920, 1168}, {243, 155}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(centredIn(c.window, c.available), c.topLeft)
            << c.window.width() << "x" << c.window.height();
}

TEST(LoginWindow, StandsCentredOnTheScreen) {
    TLoginForm form(std::nullopt);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(available.contains(form.geometry()));
    EXPECT_LE((form.geometry().center() - available.center()).manhattanLength(), 2);
}

}  // namespace
}  // namespace kaldra::testing
