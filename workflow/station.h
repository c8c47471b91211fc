#pragma once
// A calibration station: several transmitters in one chamber, each behind an
// Interface of its own, written at the same time. Each write is the whole
// write of one transmitter (its as-found read, its record, its verification)
// on a thread of its own, with its own connection to the records store, so
// that one that fails or loses its port never holds up or stops the others.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workflow/transmitter_session.h"

namespace kaldra {

// Runs every job on a thread of its own and returns when all have ended.
// The threads are Qt's, so a job may open database connections.
void runAtOnce(const std::vector<std::function<void()>>& jobs);

// One port of the station asked for its Interface and the transmitter
// behind it.
struct FoundTransmitter {
    bool interfaceAnswered = false;
    LinkResult link = LinkResult::NoReply;
    IdentityRecord identity;
    // Why the port has no linked transmitter, as the operator is told.
    std::string failureText;

    bool linked() const { return interfaceAnswered && link == LinkResult::Linked; }
};

// Opens `port`, asks for the Interface and links the transmitter behind it.
// The port stays open when a transmitter is linked and is closed otherwise.
FoundTransmitter findTransmitter(TransmitterSession& session, const std::string& port,
                                 ExchangeObserver& observer);

// Two ports that reach one transmitter (one port named twice, in two
// spellings) would have two tables written into it at once: neither may be
// written. The positions in `linkedSerials` (nothing for a port without a
// linked transmitter) of every serial number found more than once.
std::map<std::int32_t, std::vector<std::size_t>> transmittersOnSeveralPorts(
    const std::vector<std::optional<std::int32_t>>& linkedSerials);

// One transmitter of the station and what is to be written to it.
struct StationWrite {
    // Linked to the transmitter.
    TransmitterSession& session;
    ExchangeObserver& observer;
    WriteRequest request;
    // Opens the write's own connection to the records store; called on the
    // write's thread, which also closes it. Throws RecordsError when the
    // store is out of reach.
    std::function<std::unique_ptr<RecordsStore>()> openRecords;
    // Asked once before the first byte of the write goes out.
    std::function<bool()> stopRequested = {};
};

struct StationResult {
    WriteReport report;
    // What ended the write when something other than the transmitter or the
    // store did (it is told; the other writes went on).
    std::optional<std::string> fault;

    bool verified() const { return !fault && report.verified(); }
};

// Writes every transmitter at once; the results are in the order of `writes`.
std::vector<StationResult> writeAll(const std::vector<StationWrite>& writes);

}  // namespace kaldra
