#pragma once
// The transmitter's command set as the device sees it: after the framing
// bytes 00 21 comes one letter; some commands answer with a block, two are
// followed by a block of data from the PC.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kaldra::sim {

inline constexpr std::uint8_t FRAME_START = 0x00;
inline constexpr std::uint8_t FRAME_MARK = 0x21;

enum class DeviceCommandId {
    Link,
    ReadIdentity,
    ReadImage,
    WriteIdentity,
    WriteImage,
    StartMeasurement,
    Measure,
    StopMeasurement,
};

struct DeviceCommand {
    DeviceCommandId id;
    std::uint8_t letter;
    std::string_view name;
    std::size_t replyLength;  // bytes the device sends back
    std::size_t dataLength;   // bytes the PC sends after the letter
};

inline constexpr std::array<DeviceCommand, 8> DEVICE_COMMANDS = {{
    {DeviceCommandId::Link, 'Z', "Link", 0, 0},
    {DeviceCommandId::ReadIdentity, 'T', "ReadIdentity", 128, 0},
    {DeviceCommandId::ReadImage, 'S', "ReadImage", 512, 0},
    {DeviceCommandId::WriteIdentity, 'f', "WriteIdentity", 0, 64},
    {DeviceCommandId::WriteImage, 's', "WriteImage", 0, 512},
    {DeviceCommandId::StartMeasurement, 'M', "StartMeasurement", 0, 0},
    {DeviceCommandId::Measure, 'A', "Measure", 18, 0},
    {DeviceCommandId::StopMeasurement, 'm', "StopMeasurement", 0, 0},
}};

// nullptr for a letter the transmitter does not know.
constexpr const DeviceCommand* findDeviceCommand(std::uint8_t letter) {
    for (const DeviceCommand& command : DEVICE_COMMANDS)
        if (command.letter == letter) return &command;
    return nullptr;
}

// The Interface's own handshake, answered by the adapter itself.
struct HandshakeReply {
    std::uint8_t query;
    std::uint8_t answer;
};

inline constexpr std::array<HandshakeReply, 2> INTERFACE_HANDSHAKE = {{
    {'?', '$'},
    {'#', '@'},
}};

}  // namespace kaldra::sim
