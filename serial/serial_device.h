#pragma once
// The operating system's side of one serial port: the few calls the serial
// link needs. The POSIX device speaks termios; the Win32 device the Windows
// communications API; the simulator serves the same interface in-process.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kaldra {

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    // Opens the device path for reading and writing, exclusively (no other
    // program may share the port). False when it cannot be opened.
    virtual bool open(const std::string& devicePath) = 0;
    virtual bool isOpen() const = 0;
    // After an open that failed: whether the port is there but held by
    // another program, which is for the operator to end, not a wrong name.
    virtual bool inUse() const { return false; }

    // Puts the line into 2400 baud, 8 data bits, no parity, one stop bit, no
    // flow control, DTR and RTS off, with the write time-outs of the link.
    // The result is that of the one step whose failure makes openPort fail.
    virtual bool configureLine() = 0;

    // Puts the line into 8 data bits, no parity, one stop bit at `baud`, no
    // flow control, raw bytes: the line of an instrument other than the
    // Interface, such as the reference hygrometer. False when the device
    // cannot take that rate or refuses the settings.
    virtual bool configureRawLine(int baud) {
        (void)baud;
        return false;
    }

    // Hands bytes to the driver; the count written, or -1.
    virtual long write(const std::uint8_t* data, std::size_t count) = 0;
    // Blocks until the transmit buffer is empty (the last byte has left).
    virtual bool waitTransmitEmpty() = 0;
    // Blocks until the driver has sent what was written.
    virtual bool flush() = 0;

    // Bytes already waiting in the input queue.
    virtual std::size_t bytesWaiting() = 0;
    // Takes up to count waiting bytes; the count taken, or -1.
    virtual long read(std::uint8_t* data, std::size_t count) = 0;
    // Discards everything waiting in the input queue.
    virtual void purgeInput() = 0;

    // True once the port has gone from under the program: the adapter was
    // unplugged (the line hung up, reads and writes fail with an I/O error)
    // or its device node is gone. Stays true until the port is closed.
    virtual bool vanished() = 0;

    virtual void close() = 0;
};

}  // namespace kaldra
