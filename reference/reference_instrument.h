#pragma once
// The reference hygrometer on its own serial port. poll() never waits: the
// caller (a window timer, the command line's loop) calls it about every
// 100 ms and gets what happened since, each reading or fault stamped with
// the injected clock, so tests run it in virtual time.

#include <QRegularExpression>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reference/reference_line.h"
#include "reference/reference_settings.h"
#include "serial/pause_service.h"
#include "serial/serial_device.h"

namespace kaldra {

// A query protocol asks once a second and wants the answer within it.
inline constexpr std::int64_t REFERENCE_QUERY_INTERVAL_US = 1'000'000;
// A streaming instrument sends about once a second; this much quiet is a fault.
inline constexpr std::int64_t REFERENCE_SILENCE_US = 5'000'000;

inline constexpr const char* REFERENCE_NO_REPLY_TEXT = "No reply from the reference instrument";
inline constexpr const char* REFERENCE_SILENT_TEXT = "The reference instrument is silent";
inline constexpr const char* REFERENCE_PORT_GONE_TEXT = "The reference instrument's port is gone";

// A dew point in degrees C or a fault text: exactly one of the two.
struct ReferenceEvent {
    std::int64_t atUs = 0;
    std::optional<double> dewPointC;
    std::string fault;
};

class ReferenceInstrument {
public:
    // The pattern of the settings must be one referencePatternProblem accepts.
    ReferenceInstrument(SerialDevice& device, PauseService& clock, ReferenceSettings settings);
    ~ReferenceInstrument();
    ReferenceInstrument(const ReferenceInstrument&) = delete;
    ReferenceInstrument& operator=(const ReferenceInstrument&) = delete;

    // Opens the settings' port and sets its line; false, with the port
    // closed, when either fails.
    bool open();
    void close();
    bool isOpen() const { return device_.isOpen(); }
    // The port went away; nothing more comes until it is opened again.
    bool lost() const { return lost_; }

    std::vector<ReferenceEvent> poll();

    const ReferenceSettings& settings() const { return settings_; }

private:
    void takeLines(std::int64_t nowUs, std::vector<ReferenceEvent>& events);
    void query(std::int64_t nowUs, std::vector<ReferenceEvent>& events);
    void watchSilence(std::int64_t nowUs, std::vector<ReferenceEvent>& events);
    void noteLost(std::int64_t nowUs, std::vector<ReferenceEvent>& events);

    SerialDevice& device_;
    PauseService& clock_;
    ReferenceSettings settings_;
    QRegularExpression pattern_;
    ReferenceLineSplitter splitter_;
    bool lost_ = false;
    // Query: when the next command goes out, whether one is awaiting its
    // answer, and whether a line came since it went out.
    std::int64_t nextQueryUs_ = 0;
    bool awaitingReply_ = false;
    bool replied_ = false;
    // Stream: when the last line came, and whether its silence was told.
    std::int64_t lastLineUs_ = 0;
    bool silenceReported_ = false;
};

}  // namespace kaldra
