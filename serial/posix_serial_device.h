#pragma once
// A serial port through termios: raw 2400 baud 8N1 with no flow control,
// held exclusively so no second program can talk to the Interface meanwhile.

#include <termios.h>

#include <string>

#include "serial/serial_device.h"

namespace kaldra {

class PosixSerialDevice : public SerialDevice {
public:
    // A write gives up after this long plus the per-byte allowance, so a
    // stalled adapter cannot hang the window for good.
    static constexpr int WRITE_TIMEOUT_CONSTANT_MS = 1000;
    static constexpr int WRITE_TIMEOUT_PER_BYTE_MS = 1000;

    PosixSerialDevice() = default;
    ~PosixSerialDevice() override;
    PosixSerialDevice(const PosixSerialDevice&) = delete;
    PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

    bool open(const std::string& devicePath) override;
    bool isOpen() const override { return fd_ >= 0; }
    bool inUse() const override { return inUse_; }
    bool configureLine() override;
    bool configureRawLine(int baud) override;
    long write(const std::uint8_t* data, std::size_t count) override;
    bool waitTransmitEmpty() override;
    bool flush() override;
    std::size_t bytesWaiting() override;
    long read(std::uint8_t* data, std::size_t count) override;
    void purgeInput() override;
    bool vanished() override;
    void close() override;

    int fileDescriptor() const { return fd_; }

private:
    // Notes an error of a call on the port: the errors a gone device gives.
    void noteFailure(int error);
    bool lineHungUp() const;
    bool nodeExists() const;

    int fd_ = -1;
    // The line settings found at open, put back at close: the port may be a
    // terminal someone else goes on using (`--port /dev/tty`).
    termios originalSettings_{};
    bool restoreOnClose_ = false;
    std::string path_;
    bool vanished_ = false;
    bool inUse_ = false;
};

}  // namespace kaldra
