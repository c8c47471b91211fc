// The window's pauses: painting and timers go on while an exchange waits;
// input made meanwhile is dropped, so it never acts after the exchange as if
// it had been made then.

#include "workflow/event_loop_pause.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace kaldra {
namespace {

void postClick(QWidget& widget) {
    const QPointF centre(widget.width() / 2.0, widget.height() / 2.0);
    const QPointF global = widget.mapToGlobal(centre);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(&widget, new QMouseEvent(type, centre, global, Qt::LeftButton,
                                                             Qt::LeftButton, Qt::NoModifier));
}

TEST(EventLoopPauseTest, InputDuringAPauseIsDroppedAndTimersRun) {
    QPushButton button("Write");
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    bool timerRan = false;
    QTimer::singleShot(1, [&] { timerRan = true; });

    postClick(button);
    QCoreApplication::postEvent(&button, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, {}));
    QCoreApplication::postEvent(&button, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, {}));
    EventLoopPause pause;
    pause.pause(30);
    EXPECT_TRUE(timerRan);
    EXPECT_EQ(clicks, 0);

    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 0);

    // Outside an exchange the same click acts.
    postClick(button);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1);
}

TEST(EventLoopPauseTest, OnlyInputCountsAsInput) {
    const std::vector<std::pair<QEvent::Type, bool>> cases = {
        {QEvent::MouseButtonPress, true}, {QEvent::MouseButtonDblClick, true},
        {QEvent::KeyPress, true},         {QEvent::Wheel, true},
        {QEvent::Paint, false},           {QEvent::Timer, false},
        {QEvent::Close, false},           {QEvent::UpdateRequest, false},
    };
    for (const auto& [type, input] : cases) EXPECT_EQ(isUserInput(QEvent(type)), input) << type;
}

}  // namespace
}  // namespace kaldra
