#include "serial/posix_serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

namespace kaldra {

namespace {

using Clock = std::chrono::steady_clock;

struct StandardRate {
    int baud;
    speed_t speed;
};

// The rates instruments are set to; termios names each by a constant.
constexpr StandardRate STANDARD_RATES[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},   {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
};

std::optional<speed_t> speedFor(int baud) {
    for (const StandardRate& rate : STANDARD_RATES)
        if (rate.baud == baud) return rate.speed;
    return std::nullopt;
}

int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

PosixSerialDevice::~PosixSerialDevice() {
    close();
}

bool PosixSerialDevice::open(const std::string& devicePath) {
    close();
    // Non-blocking for good: reads only take what waits, writes are bounded
    // by poll. O_NOCTTY keeps the port from becoming our controlling terminal.
    inUse_ = false;
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // The holder's TIOCEXCL turns a later opener away with EBUSY.
        inUse_ = errno == EBUSY;
        return false;
    }
    // TIOCEXCL turns away later openers, but not root; the lock does. The
    // lock comes first so a refused opener leaves the holder's flags alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        inUse_ = errno == EWOULDBLOCK;
        ::close(fd);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    fd_ = fd;
    restoreOnClose_ = ::tcgetattr(fd_, &originalSettings_) == 0;
    path_ = devicePath;
    vanished_ = false;
    return true;
}

bool PosixSerialDevice::configureLine() {
    termios settings{};
    if (::tcgetattr(fd_, &settings) != 0) return false;
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B2400);
    ::cfsetospeed(&settings, B2400);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    const bool configured = ::tcsetattr(fd_, TCSANOW, &settings) == 0;
    // The Interface is powered from the data lines, not from DTR/RTS. A
    // pseudo-terminal has no modem lines and refuses this; that is fine.
    int modemLines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIC, &modemLines);
    return configured;
}

bool PosixSerialDevice::configureRawLine(int baud) {
    const std::optional<speed_t> speed = speedFor(baud);
    termios settings{};
    if (!speed || fd_ < 0 || ::tcgetattr(fd_, &settings) != 0) return false;
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, *speed);
    ::cfsetospeed(&settings, *speed);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    return ::tcsetattr(fd_, TCSANOW, &settings) == 0;
}

long PosixSerialDevice::write(const std::uint8_t* data, std::size_t count) {
    if (fd_ < 0) return -1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(WRITE_TIMEOUT_CONSTANT_MS +
                                                                   WRITE_TIMEOUT_PER_BYTE_MS *
                                                                       static_cast<long>(count));
    std::size_t written = 0;
    while (written < count) {
        pollfd ready{fd_, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, millisecondsLeft(deadline));
        if (polled < 0 && errno == EINTR) continue;
        if (polled > 0 && (ready.revents & (POLLERR | POLLHUP | POLLNVAL))) vanished_ = true;
        if (polled <= 0 || vanished_) break;
        const ssize_t n = ::write(fd_, data + written, count - written);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) {
            noteFailure(errno);
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (written == 0 && count > 0) return -1;
    return static_cast<long>(written);
}

bool PosixSerialDevice::waitTransmitEmpty() {
    return flush();
}

bool PosixSerialDevice::flush() {
    if (fd_ < 0) return false;
    if (::tcdrain(fd_) == 0) return true;
    noteFailure(errno);
    return false;
}

std::size_t PosixSerialDevice::bytesWaiting() {
    int waiting = 0;
    if (fd_ < 0) return 0;
    if (::ioctl(fd_, FIONREAD, &waiting) != 0) {
        noteFailure(errno);
        return 0;
    }
    return waiting > 0 ? static_cast<std::size_t>(waiting) : 0;
}

long PosixSerialDevice::read(std::uint8_t* data, std::size_t count) {
    if (fd_ < 0) return -1;
    ssize_t n;
    do {
        n = ::read(fd_, data, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN) return 0;
    if (n < 0) noteFailure(errno);
    return static_cast<long>(n);
}

void PosixSerialDevice::purgeInput() {
    if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

bool PosixSerialDevice::vanished() {
    if (fd_ >= 0 && !vanished_) vanished_ = lineHungUp() || !nodeExists();
    return vanished_;
}

void PosixSerialDevice::noteFailure(int error) {
    // An unplugged adapter's terminal is hung up: its calls fail with EIO.
    if (error == EIO || error == ENXIO || error == ENODEV || error == EBADF) vanished_ = true;
}

bool PosixSerialDevice::lineHungUp() const {
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool PosixSerialDevice::nodeExists() const {
    struct stat node {};
    return ::stat(path_.c_str(), &node) == 0;
}

void PosixSerialDevice::close() {
    if (fd_ < 0) return;
    // The exclusive flag belongs to the terminal, not to our descriptor: if
    // something else still holds the port (a simulator keeps its own end of
    // a pseudo-terminal), the flag would otherwise lock out the next opener.
    ::ioctl(fd_, TIOCNXCL);
    if (restoreOnClose_ && !vanished_) ::tcsetattr(fd_, TCSANOW, &originalSettings_);
    restoreOnClose_ = false;
    ::close(fd_);
    fd_ = -1;
    path_.clear();
    vanished_ = false;
}

}  // namespace kaldra
