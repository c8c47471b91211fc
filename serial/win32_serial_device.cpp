#include "serial/win32_serial_device.h"

#include <windows.h>

#include <cstring>

namespace kaldra {

namespace {

HANDLE asHandle(void* handle) {
    return static_cast<HANDLE>(handle);
}

// The rates instruments are set to; the driver takes the number itself.
constexpr DWORD STANDARD_RATES[] = {CBR_1200,  CBR_2400,  CBR_4800,  CBR_9600,
                                    CBR_19200, CBR_38400, CBR_57600, CBR_115200};

bool isStandardRate(int baud) {
    for (const DWORD rate : STANDARD_RATES)
        if (static_cast<int>(rate) == baud) return true;
    return false;
}

}  // namespace

Win32SerialDevice::~Win32SerialDevice() {
    close();
}

bool Win32SerialDevice::isOpen() const {
    return handle_ != nullptr && asHandle(handle_) != INVALID_HANDLE_VALUE;
}

bool Win32SerialDevice::open(const std::string& devicePath) {
    close();
    // No sharing: a port another program holds cannot be opened. No overlapped
    // flag, so every call on the handle is synchronous.
    handle_ = CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    // A COM port another program holds refuses access.
    inUse_ = !isOpen() && GetLastError() == ERROR_ACCESS_DENIED;
    return isOpen();
}

bool Win32SerialDevice::configureLine() {
    const HANDLE port = asHandle(handle_);
    SetupComm(port, INPUT_QUEUE_SIZE, OUTPUT_QUEUE_SIZE);

    DCB settings;
    std::memset(&settings, 0, sizeof settings);
    settings.DCBlength = DCB_LENGTH;
    GetCommState(port, &settings);
    settings.BaudRate = CBR_2400;
    // The whole flag word becomes 2 (fParity alone): DTR and RTS held off, no
    // flow control of any kind.
    settings.fBinary = FALSE;
    settings.fParity = TRUE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDtrControl = DTR_CONTROL_DISABLE;
    settings.fDsrSensitivity = FALSE;
    settings.fTXContinueOnXoff = FALSE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    settings.fRtsControl = RTS_CONTROL_DISABLE;
    settings.fAbortOnError = FALSE;
    settings.fDummy2 = 0;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    SetCommState(port, &settings);

    DWORD mask = 0;
    GetCommMask(port, &mask);
    commEventMask_ = mask;
    // Only the end of transmission wakes a wait, which is what sendBlock waits for.
    const bool maskSet = SetCommMask(port, EV_TXEMPTY) != 0;

    COMMTIMEOUTS timeouts;
    std::memset(&timeouts, 0, sizeof timeouts);
    GetCommTimeouts(port, &timeouts);
    timeouts.WriteTotalTimeoutMultiplier = WRITE_TOTAL_TIMEOUT_MULTIPLIER_MS;
    timeouts.WriteTotalTimeoutConstant = WRITE_TOTAL_TIMEOUT_CONSTANT_MS;
    SetCommTimeouts(port, &timeouts);
    return maskSet;
}

bool Win32SerialDevice::configureRawLine(int baud) {
    if (!isOpen() || !isStandardRate(baud)) return false;
    const HANDLE port = asHandle(handle_);
    SetupComm(port, INPUT_QUEUE_SIZE, OUTPUT_QUEUE_SIZE);

    DCB settings;
    std::memset(&settings, 0, sizeof settings);
    settings.DCBlength = sizeof settings;
    if (!GetCommState(port, &settings)) return false;
    settings.BaudRate = static_cast<DWORD>(baud);
    // Windows supports binary transfers only. DTR and RTS are held on, as a
    // terminal program leaves them; no flow control of any kind.
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDtrControl = DTR_CONTROL_ENABLE;
    settings.fDsrSensitivity = FALSE;
    settings.fTXContinueOnXoff = FALSE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    settings.fRtsControl = RTS_CONTROL_ENABLE;
    settings.fAbortOnError = FALSE;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    if (!SetCommState(port, &settings)) return false;

    DWORD mask = 0;
    GetCommMask(port, &mask);
    commEventMask_ = mask;
    SetCommMask(port, EV_TXEMPTY);

    // A read returns at once with what has arrived: the caller polls.
    COMMTIMEOUTS timeouts;
    std::memset(&timeouts, 0, sizeof timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = WRITE_TOTAL_TIMEOUT_MULTIPLIER_MS;
    timeouts.WriteTotalTimeoutConstant = WRITE_TOTAL_TIMEOUT_CONSTANT_MS;
    return SetCommTimeouts(port, &timeouts) != 0;
}

long Win32SerialDevice::write(const std::uint8_t* data, std::size_t count) {
    DWORD written = 0;
    if (!WriteFile(asHandle(handle_), data, static_cast<DWORD>(count), &written, nullptr))
        return -1;
    return static_cast<long>(written);
}

bool Win32SerialDevice::waitTransmitEmpty() {
    DWORD event = 0;
    const bool waited = WaitCommEvent(asHandle(handle_), &event, nullptr) != 0;
    commEventMask_ = event;
    return waited;
}

bool Win32SerialDevice::flush() {
    return FlushFileBuffers(asHandle(handle_)) != 0;
}

std::size_t Win32SerialDevice::bytesWaiting() {
    DWORD errors = 0;
    COMSTAT status;
    std::memset(&status, 0, sizeof status);
    // Also clears the error flags, which nothing examines.
    if (!ClearCommError(asHandle(handle_), &errors, &status)) {
        vanished_ = true;
        return 0;
    }
    return status.cbInQue;
}

long Win32SerialDevice::read(std::uint8_t* data, std::size_t count) {
    DWORD taken = 0;
    ReadFile(asHandle(handle_), data, static_cast<DWORD>(count), &taken, nullptr);
    return static_cast<long>(taken);
}

void Win32SerialDevice::purgeInput() {
    PurgeComm(asHandle(handle_), PURGE_RXCLEAR);
}

void Win32SerialDevice::close() {
    if (isOpen()) CloseHandle(asHandle(handle_));
    handle_ = INVALID_HANDLE_VALUE;
    vanished_ = false;
}

}  // namespace kaldra
