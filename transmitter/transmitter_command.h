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

struct CommandSpec {
    TransmitterCommand command;
    std::uint8_t letter;
    int pauseAfterLetterMs;
    bool discardInputFirst;   // pending input discarded before sending
    std::size_t replyLength;  // bytes read after the wait; 0 when nothing is read
};

const CommandSpec& commandSpec(TransmitterCommand command);

// Sends 0x00, 0x21 and the letter with their pauses (discarding input first
// where the command's reply will be read).
void sendCommand(SerialLink& link, TransmitterCommand command);

}  // namespace kaldra
