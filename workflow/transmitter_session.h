#pragma once
// One Interface and the transmitter behind it, as every front-end works with
// them: the port (named, or found by the search), the link and the identity
// it read, the calibration the transmitter holds as far as this link has
// read or written it, whether it is measuring, and every exchange with it.
// The window holds one, the station one per place, each kaldra-cli device
// command one; they show what it reports and ask what it needs, and never
// talk to the line themselves.
//
// Threads: the exchanges of one session run one after another on one thread
// at a time (the Interface's worker). What they leave behind is read once
// they are back. Only interfaceLost() may be asked while an exchange runs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "serial/interface_search.h"
#include "serial/serial_link.h"
#include "transmitter/calibration_image.h"
#include "transmitter/exchange_observer.h"
#include "transmitter/identity_record.h"
#include "transmitter/measurement_reply.h"
#include "transmitter/outcome_texts.h"
#include "transmitter/transmitter_operations.h"
#include "workflow/transmitter_workflow.h"

namespace kaldra {

class PauseService;
class SystemLine;

// A measuring transmitter is asked for its capacitance this often, by the
// window, the station and kaldra-cli alike.
inline constexpr int MEASUREMENT_INTERVAL_MS = 3000;

// While plateaus are taken, the stability window must hold enough readings
// of the transmitter to judge its drift: ten at least, though never more
// than two a second. Windows of minutes, as laboratories set them, keep
// MEASUREMENT_INTERVAL_MS; only a very short one (a chamber sped up for a
// demonstration or a test) is measured more often.
int measurementIntervalMs(double stabilityWindowMinutes);

// One Measure exchange.
struct Measured {
    // The capacitance in pF when a whole reply arrived.
    std::optional<std::int32_t> picofarads;
    MeasurementReply reply;
};

class TransmitterSession {
public:
    // Over a link that outlives the session (the window's, a test's).
    explicit TransmitterSession(SerialLink& link);
    // Over a system serial port of its own; `pauses` outlives the session.
    explicit TransmitterSession(PauseService& pauses);
    ~TransmitterSession();
    TransmitterSession(const TransmitterSession&) = delete;
    TransmitterSession& operator=(const TransmitterSession&) = delete;

    // How replies are awaited, for the exchanges from now on.
    void setTiming(WaitTiming timing);

    // --- the Interface ----------------------------------------------------

    // Opens the port `entry` names and asks for the Interface on it. Nothing
    // when it answered; otherwise the port is closed and the text says why.
    std::optional<std::string> openPort(const std::string& entry);
    // The search of every port for the Interface (see InterfaceSearch).
    SearchResult search(SearchUi& ui, RememberedPort& remembered, const PortLister& lister,
                        const std::function<void(const std::string&)>& onFound);
    // Closes the port; the transmitter is no longer linked.
    void closePort();
    bool portOpen() const { return link_.isOpen(); }
    // After an openPort that failed: the port is held by another program.
    bool portInUse() const { return link_.portInUse(); }

    // True once an exchange found the port gone from under it, until the
    // port is closed. Safe from any thread.
    bool interfaceLost() const { return lost_; }
    // Looks at the port, as the exchanges do: between exchanges, on their thread.
    void checkInterface() { noteLost(); }

    // --- the transmitter --------------------------------------------------

    // Wakes the transmitter and reads its identity.
    LinkResult link(ExchangeObserver& observer);
    bool linked() const { return linked_; }
    const IdentityRecord& identity() const { return identity_; }
    void unlink();
    // What the linked transmitter holds, as far as this link has read or
    // verified it; nothing while it is unknown.
    const std::optional<CalibrationImage>& calibrationHeld() const { return held_; }

    // Stop Measurement goes out whenever it is asked for, measuring or not:
    // the transmitter takes a second one as it takes the first.
    void startMeasuring();
    void stopMeasuring();
    bool measuring() const { return measuring_; }
    Measured measure();

    // The workflow's read, write and restore of the linked transmitter (see
    // TransmitterWorkflow), which also keep what it holds up to date.
    // `stopRequested`, when given, is asked once before the first byte of a
    // write goes out.
    ReadReport read(ExchangeObserver& observer, RecordsOnDemand records,
                    std::optional<std::uint16_t> laboratory);
    WriteReport write(ExchangeObserver& observer, RecordsOnDemand records,
                      const WriteRequest& request, std::function<bool()> stopRequested = {});
    WriteReport restore(ExchangeObserver& observer, RecordsOnDemand records,
                        const CalibrationRecord& source, std::uint16_t laboratory,
                        std::function<bool()> stopRequested = {});

private:
    void noteLost();
    void tookWriteReport(const WriteReport& report);

    std::unique_ptr<SystemLine> ownLine_;
    SerialLink& link_;
    IdentityRecord identity_;
    std::optional<CalibrationImage> held_;
    bool linked_ = false;
    bool measuring_ = false;
    std::atomic<bool> lost_ = false;
};

}  // namespace kaldra
