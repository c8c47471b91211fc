#pragma once
// An instrument's port as the instrument sees it: what it was sent, when,
// and what it has to say back, in virtual time.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "serial/serial_device.h"
#include "sim/virtual_clock.h"

namespace kaldra {

class FakeInstrumentPort : public SerialDevice {
public:
    explicit FakeInstrumentPort(sim::VirtualClock& clock) : clock_(clock) {}

    bool open(const std::string& path) override {
        openedPath = path;
        open_ = true;
        return true;
    }
    bool isOpen() const override { return open_; }
    bool configureLine() override { return false; }
    bool configureRawLine(int baud) override {
        configuredBaud = baud;
        return true;
    }
    long write(const std::uint8_t* data, std::size_t count) override {
        if (gone) return -1;
        const std::string text(reinterpret_cast<const char*>(data), count);
        writes.push_back({clock_.nowUs(), text});
        if (answer) sendLater(replyDelayUs, answer(text));
        return static_cast<long>(count);
    }
    bool waitTransmitEmpty() override { return true; }
    bool flush() override { return true; }
    std::size_t bytesWaiting() override {
        arrive();
        return input.size();
    }
    long read(std::uint8_t* data, std::size_t count) override {
        arrive();
        const std::size_t taken = std::min(count, input.size());
        std::copy_n(input.begin(), taken, data);
        input.erase(0, taken);
        return static_cast<long>(taken);
    }
    void purgeInput() override {
        arrive();
        input.clear();
    }
    bool vanished() override { return open_ && gone; }
    void close() override { open_ = false; }

    // Bytes the instrument sends that far from now; bytes due at the same
    // moment arrive in the order they were sent.
    void sendLater(std::int64_t afterUs, std::string bytes) {
        if (bytes.empty()) return;
        const std::int64_t atUs = clock_.nowUs() + afterUs;
        const auto later = std::find_if(inFlight_.begin(), inFlight_.end(),
                                        [&](const Write& write) { return write.atUs > atUs; });
        inFlight_.insert(later, {atUs, std::move(bytes)});
    }

    struct Write {
        std::int64_t atUs;
        std::string text;
    };
    std::string openedPath;
    int configuredBaud = 0;
    std::vector<Write> writes;
    // What has arrived and waits to be read.
    std::string input;
    // The instrument's reply to each command; nothing when unset.
    std::function<std::string(const std::string&)> answer;
    // How long the instrument takes to reply.
    std::int64_t replyDelayUs = 0;
    bool gone = false;

private:
    void arrive() {
        while (!inFlight_.empty() && inFlight_.front().atUs <= clock_.nowUs()) {
            input += inFlight_.front().text;
            inFlight_.erase(inFlight_.begin());
        }
    }

    sim::VirtualClock& clock_;
    bool open_ = false;
    std::vector<Write> inFlight_;
};

}  // namespace kaldra
