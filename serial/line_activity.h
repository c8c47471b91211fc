#pragma once
// What the link has seen arrive on the line. Every look at the line goes
// through it, and so do reads and discards, so "the last byte arrived at"
// means the same to every wait: the moment a look first saw more bytes
// waiting than the look before.

#include <cstddef>
#include <cstdint>

namespace kaldra {

class LineActivity {
public:
    // The port was opened at nowUs: nothing has arrived on it yet.
    void restart(std::int64_t nowUs) {
        waiting_ = 0;
        lastArrivalUs_ = nowUs;
    }
    // A look at the line found `waiting` bytes at nowUs.
    void look(std::size_t waiting, std::int64_t nowUs) {
        if (waiting > waiting_) lastArrivalUs_ = nowUs;
        waiting_ = waiting;
    }
    // Bytes were taken or thrown away; `left` still wait.
    void taken(std::size_t left) { waiting_ = left; }

    std::int64_t lastArrivalUs() const { return lastArrivalUs_; }

private:
    std::size_t waiting_ = 0;
    std::int64_t lastArrivalUs_ = 0;
};

}  // namespace kaldra
