/*
 * Describes each command by one table row and sends it from that row. sendCommand waits for the
 * quiet line, clears old input if the row asks for it, then sends the two framing bytes and the
 * letter. A refused or lost line is reported before the first byte goes out.
 */
#include "transmitter/transmitter_command.h"

#include <array>
#include <stdexcept>

namespace kaldra {

namespace {

// Framing bytes in front of every command letter.
constexpr std::uint8_t COMMAND_LEAD = 0x00;
constexpr std::uint8_t COMMAND_MARK = 0x21;  // "!"

// The transmitter's whole command set as the program uses it. A block reply
// is given one tick per expected byte.
constexpr std::array<CommandSpec, 8> COMMAND_TABLE = {{
    {TransmitterCommand::Link, 'Z', COMMAND_DELAY_MS, false, 0, 0, 0},
    {TransmitterCommand::ReadIdentity, 'T', BLOCK_COMMAND_PAUSE_MS, true, 128, 128 * REPLY_TICK_MS,
     QUIET_LINE_BEFORE_READ_MS},
    {TransmitterCommand::ReadImage, 'S', BLOCK_COMMAND_PAUSE_MS, true, 512, 512 * REPLY_TICK_MS,
     QUIET_LINE_BEFORE_READ_MS},
    {TransmitterCommand::WriteIdentity, 'f', BLOCK_COMMAND_PAUSE_MS, false, 0, 0,
     QUIET_LINE_BEFORE_WRITE_MS},
    {TransmitterCommand::WriteImage, 's', BLOCK_COMMAND_PAUSE_MS, false, 0, 0,
     QUIET_LINE_BEFORE_WRITE_MS},
    {TransmitterCommand::StartMeasurement, 'M', COMMAND_DELAY_MS, false, 0, 0, 0},
    {TransmitterCommand::Measure, 'A', COMMAND_DELAY_MS, true, 18, MEASURE_WAIT_MS,
     QUIET_LINE_BEFORE_READ_MS},
    {TransmitterCommand::StopMeasurement, 'm', COMMAND_DELAY_MS, false, 0, 0, 0},
}};

}  // namespace

// The reference points into the constant table and stays valid for the whole program. A command
// without a row throws.
const CommandSpec& commandSpec(TransmitterCommand command) {
    for (const CommandSpec& spec : COMMAND_TABLE)
        if (spec.command == command) return spec;
    throw std::logic_error("transmitter command missing from the command table");
}

CommandResult sendCommand(SerialLink& link, TransmitterCommand command, OnBusyLine onBusyLine) {
    const CommandSpec& spec = commandSpec(command);
    if (spec.quietLineBeforeMs > 0) {
        const std::int64_t deadlineUs =
            link.pauses().nowUs() + std::int64_t{QUIET_LINE_DEADLINE_MS} * 1000;
        switch (link.awaitQuietLine(spec.quietLineBeforeMs, deadlineUs)) {
            case QuietResult::Quiet:
                break;
            case QuietResult::Busy:
                if (onBusyLine == OnBusyLine::Refuse) return CommandResult::LineBusy;
                break;
            case QuietResult::Lost:
                return CommandResult::InterfaceLost;
        }
    }
    // Comes after the quiet wait, so the tail of a late reply has arrived and is discarded with
    // the rest instead of leading the new reply.
    if (spec.discardInputFirst) link.discardInput();
    link.sendCommandByte(COMMAND_LEAD, COMMAND_DELAY_MS);
    link.sendCommandByte(COMMAND_MARK, COMMAND_DELAY_MS);
    // With a reply to come the pause is 0 here: requestReply counts it into its deadline and can
    // take early bytes at once.
    link.sendCommandByte(spec.letter, spec.replyLength > 0 ? 0 : spec.pauseAfterLetterMs);
    return CommandResult::Sent;
}

}  // namespace kaldra
