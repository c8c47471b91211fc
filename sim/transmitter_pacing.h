#pragma once
// How fast a simulated transmitter answers and how fast its memory can
// store, so a program's waits and pacing can be put to the test.

namespace kaldra::sim {

struct TransmitterPacing {
    // Replies go out at this many ms a byte; 0 (or anything faster than the
    // line) at the 2400-baud line's own 4.17 ms. 35 is the slowest a
    // transmitter may be.
    int replyByteMs = 0;
    // Silence before a reply's first byte.
    int replyDelayMs = 0;
    // Data bytes of a write block that arrive closer together than this are
    // pacing violations: stored corrupted, as an EEPROM write cut short is.
    int minWriteGapMs = 0;
};

}  // namespace kaldra::sim
