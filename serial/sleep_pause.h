#pragma once
// The pauses and waits of the exchanges in real time, for programs that have
// no window to keep painting meanwhile.

#include "serial/pause_service.h"

namespace kaldra {

class SleepPause : public PauseService {
public:
    void pause(int milliseconds) override;
    std::int64_t nowUs() override;
    void pauseUntil(std::int64_t atUs) override;
};

}  // namespace kaldra
