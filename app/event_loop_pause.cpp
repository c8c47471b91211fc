/*
 * Waits in a local event loop until a timer ends it, holding user input back meanwhile.
 */
#include "app/event_loop_pause.h"

#include <QEventLoop>
#include <QTimer>

namespace kaldra {

void EventLoopPause::pause(int milliseconds) {
    if (milliseconds <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace kaldra
