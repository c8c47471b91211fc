#pragma once
// The transmitter's command set. Every command is three bytes, each sent on
// its own and followed by a fixed pause: 0x00, 0x21 ("!") and the letter.

#include <cstddef>
#include <cstdint>

#include "serial/serial_link.h"

namespace kaldra {

enum class TransmitterCommand {
    Link,
    ReadIdentity,
    ReadImage,
    WriteIdentity,
    WriteImage,
    StartMeasurement,
    Measure,
    StopMeasurement,
};

// Pause after each command byte, and after every data byte written.
inline constexpr int COMMAND_DELAY_MS = 20;
// The transmitter needs a second after a block command's letter.
inline constexpr int BLOCK_COMMAND_PAUSE_MS = 1000;
// A block reply is awaited one 35 ms tick per expected byte.
inline constexpr int REPLY_TICK_MS = 35;
// A measurement reply is awaited for one second.
inline constexpr int MEASURE_WAIT_MS = 1000;
// A transmitter has always had this much quiet line after a reply before a
// write command: the fixed waits for replies outlasted the replies.
inline constexpr int QUIET_LINE_BEFORE_WRITE_MS = 1000;

// A transmitter keeps a write block open until it has heard nothing for 5 s,
// and stores whatever arrives meanwhile as calibration data: the Interface
// handshake of the next command would land in its memory. After a write cut
// off half-way, nothing is sent for this long (5 s and a margin).
inline constexpr int CUT_OFF_WRITE_SILENCE_MS = 6000;
// Before a reading command, what is left of an earlier answer must have come
// in (two byte times at 2400 baud), so discarding the input clears it.
inline constexpr int QUIET_LINE_BEFORE_READ_MS = 10;
// The quiet line a command needs is awaited this long at most. A transmitter
// falls silent once its reply is out and never talks unasked, so three
// seconds (the second of quiet before a write, and two more for the tail of
// a reply that came late) is enough; a line still busy then has something on
// it that keeps sending, and a command sent over it would be garbled.
inline constexpr int QUIET_LINE_DEADLINE_MS = 3000;

// A transmitter drops a command frame (0x00, or 0x00 0x21) whose next byte
// is later than this; until then it takes whatever comes next as the frame's
// own. A command cut off in its frame (its program killed, its port closed
// mid-send) would swallow the first byte the next program sends, the
// Interface handshake, as its letter. Nothing goes out until the port has
// been open for SerialLink::OPEN_SETTLE_MS, which outlasts this: the cut
// frame is gone by then.
inline constexpr int FRAME_GAP_LIMIT_MS = 300;
static_assert(SerialLink::OPEN_SETTLE_MS > FRAME_GAP_LIMIT_MS,
              "the pause after open must outlast a cut-off frame");

struct CommandSpec {
    TransmitterCommand command;
    std::uint8_t letter;
    int pauseAfterLetterMs;
    bool discardInputFirst;   // pending input discarded before sending
    std::size_t replyLength;  // bytes read after the wait; 0 when nothing is read
    int replyWaitMs;          // the fixed wait for the reply after the letter's pause
    int quietLineBeforeMs;    // quiet line needed before the first byte

    // From the letter sent to the end of the reply's fixed wait.
    int replyDeadlineMs() const { return pauseAfterLetterMs + replyWaitMs; }
};

const CommandSpec& commandSpec(TransmitterCommand command);

enum class CommandResult {
    Sent,
    LineBusy,       // the line never went quiet before it: nothing was sent
    InterfaceLost,  // the port went away while the line was awaited: nothing was sent
};

// What a command does when the line it needs quiet is still busy at the deadline.
enum class OnBusyLine {
    Refuse,
    // Only inside a write that has begun: stopping it half-way would leave the
    // transmitter half-programmed, and the read-back judges what arrived.
    SendAnyway,
};

// Waits for the quiet line the command needs (until QUIET_LINE_DEADLINE_MS),
// discards pending input where its reply will be read, and sends 0x00, 0x21
// and the letter with their pauses. The pause after a reading command's
// letter belongs to the wait for its reply, which the caller starts at once.
CommandResult sendCommand(SerialLink& link, TransmitterCommand command,
                          OnBusyLine onBusyLine = OnBusyLine::Refuse);

}  // namespace kaldra
