#pragma once
// Pauses of device exchanges that keep the window alive: while an exchange
// on the user-interface thread waits, paint and timer events are processed
// (on an exchange worker the pause simply sleeps). User input that arrives
// meanwhile is dropped, not held back: a click made during a read must not
// act seconds later, when the read is over, as if it had been made then.

#include "serial/pause_service.h"

class QEvent;

namespace kaldra {

// Keyboard, mouse button, wheel and touch input.
bool isUserInput(const QEvent& event);

class EventLoopPause : public PauseService {
public:
    void pause(int milliseconds) override;
    std::int64_t nowUs() override;
    void pauseUntil(std::int64_t atUs) override;
};

}  // namespace kaldra
