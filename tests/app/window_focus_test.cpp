// The focus as a person moves it: clicks into fields, message boxes that take
// the focus while they are up, and the window going away.

#include <QApplication>
#include <QTest>

#include "window_fixture.h"

namespace kaldra::testing {
namespace {

class WindowFocus : public WindowFixture {
protected:
    void SetUp() override { ASSERT_TRUE(settled()); }

    // Once the window system has handed the activation back to the window
    // after the boxes it showed.
    bool settled() { return QTest::qWaitForWindowActive(window.get()); }

    std::size_t sensorIdQuestions() const {
        std::size_t count = 0;
        for (const ShownMessage& message : dialogs.shown)
            if (message.caption == "Changing the Sensor ID.") ++count;
        return count;
    }

    void showSensorId() {
        linkTransmitter();
        window->ReadData1Click();
        ASSERT_TRUE(f().Edit1->isVisible());
        ASSERT_TRUE(settled());
        f().StringGrid1->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(f().StringGrid1->hasFocus());
    }
};

TEST_F(WindowFocus, OneClickIntoTheSensorIdFieldAsksOnce) {
    showSensorId();
    dialogs.answers = {Answer::Yes};
    QTest::mouseClick(f().Edit1, Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_EQ(sensorIdQuestions(), 1u);
    EXPECT_FALSE(f().Edit1->isReadOnly());
    EXPECT_TRUE(f().Edit1->hasFocus());

    // Yes lets the operator type.
    f().Edit1->selectAll();
    QTest::keyClicks(f().Edit1, "K4");
    EXPECT_EQ(f().Edit1->text(), "K4");
}

TEST_F(WindowFocus, AnsweringNoKeepsTheFieldReadOnly) {
    showSensorId();
    const QString before = f().Edit1->text();
    dialogs.answers = {Answer::No};
    QTest::mouseClick(f().Edit1, Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_EQ(sensorIdQuestions(), 1u);
    EXPECT_TRUE(f().Edit1->isReadOnly());
    QTest::keyClicks(f().Edit1, "X");
    EXPECT_EQ(f().Edit1->text(), before);
}

TEST_F(WindowFocus, TabbingIntoTheFieldAsksOnceAndLeavingItAsksNothing) {
    showSensorId();
    f().Edit3->setFocus(Qt::OtherFocusReason);
    dialogs.answers = {Answer::Yes};
    f().Edit1->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(settled());
    EXPECT_EQ(sensorIdQuestions(), 1u);
    f().StringGrid1->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(settled());
    EXPECT_EQ(sensorIdQuestions(), 1u);
}

// Destroying the window moves the focus out of the grid after the window's
// own members are gone; no handler may run then (AddressSanitizer saw the
// grid's focus handler read freed memory here).
TEST_F(WindowFocus, DestroyingTheWindowWithTheFocusInTheGridRunsNoHandler) {
    f().CheckBox2->setChecked(true);
    f().StringGrid1->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(f().StringGrid1->hasFocus());
    state.graphRescale = false;
    window.reset();
    EXPECT_FALSE(state.graphRescale);
    EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace
}  // namespace kaldra::testing
