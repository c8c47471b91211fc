#pragma once
// Pauses of device exchanges that keep the window alive: while the exchange
// waits, paint and timer events are processed, user input is held back until
// the exchange has ended.

#include "serial/pause_service.h"

namespace kaldra {

class EventLoopPause : public PauseService {
public:
    void pause(int milliseconds) override;
};

}  // namespace kaldra
