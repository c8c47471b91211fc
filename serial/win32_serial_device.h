#pragma once
// A COM port through the Windows communications API. Built on Windows only.

#include "serial/serial_device.h"

namespace kaldra {

class Win32SerialDevice : public SerialDevice {
public:
    // Driver queue sizes, matched to the link's buffers.
    static constexpr unsigned long INPUT_QUEUE_SIZE = 3000;
    static constexpr unsigned long OUTPUT_QUEUE_SIZE = 64;
    static constexpr unsigned long DCB_LENGTH = 28;
    static constexpr unsigned long WRITE_TOTAL_TIMEOUT_MULTIPLIER_MS = 1000;
    static constexpr unsigned long WRITE_TOTAL_TIMEOUT_CONSTANT_MS = 1000;

    Win32SerialDevice() = default;
    ~Win32SerialDevice() override;
    Win32SerialDevice(const Win32SerialDevice&) = delete;
    Win32SerialDevice& operator=(const Win32SerialDevice&) = delete;

    bool open(const std::string& devicePath) override;
    bool isOpen() const override;
    bool inUse() const override { return inUse_; }
    bool configureLine() override;
    bool configureRawLine(int baud) override;
    long write(const std::uint8_t* data, std::size_t count) override;
    bool waitTransmitEmpty() override;
    bool flush() override;
    std::size_t bytesWaiting() override;
    long read(std::uint8_t* data, std::size_t count) override;
    void purgeInput() override;
    bool vanished() override { return isOpen() && vanished_; }
    void close() override;

private:
    void* handle_ = nullptr;  // HANDLE; nullptr or INVALID_HANDLE_VALUE when closed
    unsigned long commEventMask_ = 0;
    // The driver refused to report the port's status: the adapter is gone.
    bool vanished_ = false;
    bool inUse_ = false;
};

}  // namespace kaldra
