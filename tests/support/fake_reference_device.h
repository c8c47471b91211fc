#pragma once
// A reference hygrometer in virtual time for the window, station and run tests:
// it answers each "SEND\r" with the dew point of the moment, and the test
// says what the chamber does.

#include <cmath>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>

#include "serial/pause_service.h"
#include "serial/serial_device.h"

namespace kaldra::testing {

inline constexpr const char* REFERENCE_PATH = "/dev/ttyREF0";

class FakeReferenceDevice : public SerialDevice {
public:
    FakeReferenceDevice(PauseService& clock, std::function<double(double minutes)> dewPoint)
        : clock_(clock), dewPoint_(std::move(dewPoint)) {}

    bool open(const std::string& path) override {
        open_ = path == REFERENCE_PATH;
        return open_;
    }
    bool isOpen() const override { return open_; }
    bool configureLine() override { return true; }
    bool configureRawLine(int) override { return true; }
    long write(const std::uint8_t* data, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            if (data[i] != '\r') continue;
            const double minutes = static_cast<double>(clock_.nowUs()) / 60e6;
            char line[64];
            std::snprintf(line, sizeof line, "Tdp= %.2f 'C\r\n", dewPoint_(minutes));
            for (const char* c = line; *c; ++c) pending_.push_back(static_cast<std::uint8_t>(*c));
        }
        return static_cast<long>(count);
    }
    bool waitTransmitEmpty() override { return true; }
    bool flush() override { return true; }
    std::size_t bytesWaiting() override { return pending_.size(); }
    long read(std::uint8_t* data, std::size_t count) override {
        std::size_t taken = 0;
        while (taken < count && !pending_.empty()) {
            data[taken++] = pending_.front();
            pending_.pop_front();
        }
        return static_cast<long>(taken);
    }
    void purgeInput() override { pending_.clear(); }
    bool vanished() override { return false; }
    void close() override { open_ = false; }

private:
    PauseService& clock_;
    std::function<double(double)> dewPoint_;
    std::deque<std::uint8_t> pending_;
    bool open_ = false;
};

// A chamber held at -20.00 °C whose reference reads a little noise.
inline double settledChamber(double minutes) {
    return -20.0 + 0.01 * std::sin(minutes * 40.0);
}

}  // namespace kaldra::testing
