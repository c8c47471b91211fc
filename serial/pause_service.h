#pragma once
// Fixed pauses of device exchanges. The program waits in real time while the
// window keeps painting; tests advance a virtual clock instead.

namespace kaldra {

class PauseService {
public:
    virtual ~PauseService() = default;
    virtual void pause(int milliseconds) = 0;
};

}  // namespace kaldra
