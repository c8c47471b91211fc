/*
 * Keeps what is known of a transmitter between exchanges: its identity, the calibration it holds,
 * whether it measures, and whether the port went away. Linking and measuring go through free
 * functions over link_; read, write and restore go through a TransmitterWorkflow built for that
 * one call. link() has to come before these three, because the identity it reads is what they are
 * given as the linked one. Each exchange with the transmitter ends by looking at the port, so a
 * loss is noted on the thread that met it.
 */
#include "workflow/transmitter_session.h"

#include <algorithm>

#include "serial/system_line.h"
#include "workflow/interface_port.h"

namespace kaldra {

namespace {

constexpr int READINGS_PER_WINDOW = 10;
constexpr int SHORTEST_INTERVAL_MS = 500;

}  // namespace

// A window of 0.25 minutes gives 15,000 / 10 = 1500 ms; 0.5 gives exactly 3000 and takes the
// default; 0.05 gives 300, raised to 500.
int measurementIntervalMs(double stabilityWindowMinutes) {
    const double perReading = stabilityWindowMinutes * 60'000.0 / READINGS_PER_WINDOW;
    // Written as a negation so that NaN takes the default too; large values also return here and
    // never reach the cast to int.
    if (!(perReading < MEASUREMENT_INTERVAL_MS)) return MEASUREMENT_INTERVAL_MS;
    return std::max(SHORTEST_INTERVAL_MS, static_cast<int>(perReading));
}

TransmitterSession::TransmitterSession(SerialLink& link) : link_(link) {}

// ownLine_ is declared before link_ in the class, so the line exists by the time link_ is bound to
// it; swapping the members would break this.
TransmitterSession::TransmitterSession(PauseService& pauses)
    : ownLine_(std::make_unique<SystemLine>(pauses)), link_(ownLine_->link()) {}

// Defined here because the header only declares SystemLine, and destroying ownLine_ needs the
// whole type.
TransmitterSession::~TransmitterSession() = default;

void TransmitterSession::setTiming(WaitTiming timing) {
    link_.timing = timing;
}

// Only ever sets the flag: openPort, search and closePort clear it. A port that is simply closed
// does not count as lost.
void TransmitterSession::noteLost() {
    if (link_.isOpen() && link_.lost()) lost_ = true;
}

std::optional<std::string> TransmitterSession::openPort(const std::string& entry) {
    lost_ = false;
    return openInterfacePort(link_, entry);
}

SearchResult TransmitterSession::search(SearchUi& ui, RememberedPort& remembered,
                                        const PortLister& lister,
                                        const std::function<void(const std::string&)>& onFound) {
    lost_ = false;
    InterfaceSearch search(link_, ui, remembered, lister);
    return search.linkInterface(onFound);
}

void TransmitterSession::closePort() {
    unlink();
    link_.closePort();
    lost_ = false;
}

LinkResult TransmitterSession::link(ExchangeObserver& observer) {
    // Dropped before the exchange, so a failed link leaves no calibration from the previous
    // transmitter behind.
    held_.reset();
    measuring_ = false;
    const LinkResult result = linkTransmitter(link_, identity_, observer);
    linked_ = result == LinkResult::Linked;
    noteLost();
    return result;
}

void TransmitterSession::unlink() {
    linked_ = false;
    measuring_ = false;
    held_.reset();
}

void TransmitterSession::startMeasuring() {
    startMeasurement(link_);
    measuring_ = true;
    noteLost();
}

void TransmitterSession::stopMeasuring() {
    stopMeasurement(link_);
    measuring_ = false;
    noteLost();
}

Measured TransmitterSession::measure() {
    Measured measured;
    // Qualified because the member of the same name hides the free function.
    measured.picofarads = kaldra::measure(link_, measured.reply);
    noteLost();
    return measured;
}

ReadReport TransmitterSession::read(ExchangeObserver& observer, RecordsOnDemand records,
                                    std::optional<std::uint16_t> laboratory) {
    TransmitterWorkflow workflow(link_, observer, std::move(records));
    ReadReport report = workflow.read(identity_, laboratory);
    // Any other status leaves held_ as it was.
    if (report.status == ReadStatus::Loaded) held_ = report.image;
    noteLost();
    return report;
}

WriteReport TransmitterSession::write(ExchangeObserver& observer, RecordsOnDemand records,
                                      const WriteRequest& request,
                                      std::function<bool()> stopRequested) {
    TransmitterWorkflow workflow(link_, observer, std::move(records), std::move(stopRequested));
    WriteReport report = workflow.write(identity_, request);
    tookWriteReport(report);
    return report;
}

WriteReport TransmitterSession::restore(ExchangeObserver& observer, RecordsOnDemand records,
                                        const CalibrationRecord& source, std::uint16_t laboratory,
                                        std::function<bool()> stopRequested) {
    TransmitterWorkflow workflow(link_, observer, std::move(records), std::move(stopRequested));
    WriteReport report = workflow.restore(identity_, source, laboratory);
    tookWriteReport(report);
    return report;
}

// Once bytes went out, what the transmitter holds is known only when they
// verified; a write that sent nothing leaves it as it was.
void TransmitterSession::tookWriteReport(const WriteReport& report) {
    // The workflow fills this in only after a verified write, so a failed one keeps the identity
    // read at linking.
    if (report.identity) identity_ = *report.identity;
    if (report.written)
        held_ = report.verified() && report.record ? report.record->sentImage : std::nullopt;
    noteLost();
}

}  // namespace kaldra
