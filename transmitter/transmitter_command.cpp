#include "transmitter/transmitter_command.h"

#include <array>
#include <stdexcept>

namespace kaldra {

namespace {

// Framing bytes in front of every command letter.
constexpr std::uint8_t COMMAND_LEAD = 0x00;
constexpr std::uint8_t COMMAND_MARK = 0x21;  // "!"

// The transmitter's whole command set as the program uses it.
constexpr std::array<CommandSpec, 8> COMMAND_TABLE = {{
    {TransmitterCommand::Link, 'Z', COMMAND_DELAY_MS, false, 0},
    {TransmitterCommand::ReadIdentity, 'T', BLOCK_COMMAND_PAUSE_MS, true, 128},
    {TransmitterCommand::ReadImage, 'S', BLOCK_COMMAND_PAUSE_MS, true, 512},
    {TransmitterCommand::WriteIdentity, 'f', BLOCK_COMMAND_PAUSE_MS, false, 0},
    {TransmitterCommand::WriteImage, 's', BLOCK_COMMAND_PAUSE_MS, false, 0},
    {TransmitterCommand::StartMeasurement, 'M', COMMAND_DELAY_MS, false, 0},
    {TransmitterCommand::Measure, 'A', COMMAND_DELAY_MS, true, 18},
    {TransmitterCommand::StopMeasurement, 'm', COMMAND_DELAY_MS, false, 0},
}};

}  // namespace

const CommandSpec& commandSpec(TransmitterCommand command) {
    for (const CommandSpec& spec : COMMAND_TABLE)
        if (spec.command == command) return spec;
    throw std::logic_error("transmitter command missing from the command table");
}

void sendCommand(SerialLink& link, TransmitterCommand command) {
    const CommandSpec& spec = commandSpec(command);
    link.sendCommandByte(COMMAND_LEAD, COMMAND_DELAY_MS);
    link.sendCommandByte(COMMAND_MARK, COMMAND_DELAY_MS);
    link.sendCommandByte(spec.letter, spec.pauseAfterLetterMs);
}

}  // namespace kaldra
