/*
 * Searches for the port the Interface answers on and leaves it open when found. linkInterface
 * tries the remembered entry, then walks the list until tryEntry succeeds, closing the port after
 * each failure. tryEntry opens a port and leaves the verdict to probeInterface. A call makes one
 * pass; repeating it is up to the caller.
 */
#include "serial/interface_search.h"

#include <utility>

#include "serial/port_listing.h"

namespace kaldra {

ProbeResult probeInterface(SerialLink& link) {
    for (const ProbeStep& step : PROBE_STEPS) {
        // Each step gets a fresh deadline in microseconds: 1000 ms becomes 1,000,000. With 50 ms
        // for the reply, the timed waits of one step come to at most about 1050 ms.
        const std::int64_t quietDeadlineUs =
            link.pauses().nowUs() + std::int64_t{PROBE_QUIET_LINE_DEADLINE_MS} * 1000;
        const QuietResult quiet = link.awaitQuietLine(PROBE_QUIET_LINE_MS, quietDeadlineUs);
        if (quiet == QuietResult::Busy) return ProbeResult::LineBusy;
        if (quiet == QuietResult::Lost) return ProbeResult::NotAnswered;
        link.discardInput();
        link.sendBuffer[0] = step.sent;
        if (!link.sendBlock(1)) return ProbeResult::NotAnswered;
        const std::int64_t deadlineUs =
            link.pauses().nowUs() + std::int64_t{step.replyWaitMs} * 1000;
        // Only a lost port ends the probe here; a wait that ran out shows up below as no byte
        // received.
        if (link.awaitBytes(1, deadlineUs) == AwaitResult::Lost) return ProbeResult::NotAnswered;
        if (link.receiveBytes(1) == 0 || link.receiveBuffer[0] != step.expected)
            return ProbeResult::NotAnswered;
    }
    return ProbeResult::Answered;
}

InterfaceSearch::InterfaceSearch(SerialLink& link, SearchUi& ui, RememberedPort& remembered,
                                 PortLister lister, std::vector<std::string> fallback)
    : link_(link),
      ui_(ui),
      remembered_(remembered),
      lister_(std::move(lister)),
      fallback_(std::move(fallback)) {}

std::vector<std::string> InterfaceSearch::fallbackList() {
    return fallbackPorts();
}

// Does not close the port when the probe fails; the caller must do so before trying another entry.
// If opening fails, no probe is sent.
bool InterfaceSearch::tryEntry(const std::string& entry) {
    ui_.showSearchText(entry);
    return link_.openPort(entry) && probeInterface(link_) == ProbeResult::Answered;
}

// The fallback serves only when the lister reports failure. A successful listing with no ports
// gives an empty list, and nothing is tried.
std::vector<std::string> InterfaceSearch::searchList() {
    std::vector<std::string> portList;
    return lister_(portList) ? portList : fallback_;
}

SearchResult InterfaceSearch::linkInterface(
    const std::function<void(const std::string&)>& onFound) {
    SearchResult result;
    if (!ui_.confirmConnect()) {
        result.outcome = SearchOutcome::Terminate;
        return result;
    }
    ui_.showSearchText(SEARCHING_INTERFACE_TEXT);

    bool found = false;
    if (const std::optional<std::string> rememberedEntry = remembered_.read()) {
        result.entry = *rememberedEntry;
        found = tryEntry(result.entry);
    }
    if (!found) {
        // The remembered port may still be open after a failed probe, so it is closed before the
        // list is tried, which may name it again.
        link_.closePort();
        const std::vector<std::string> entries = searchList();
        ui_.setSearchList(entries);
        for (const std::string& entry : entries) {
            result.entry = entry;
            found = tryEntry(entry);
            if (found) break;
            link_.closePort();
        }
        result.foundInList = found;
    }

    if (!found) {
        result.outcome = ui_.askRetry() ? SearchOutcome::NotFound : SearchOutcome::Terminate;
        return result;
    }
    result.outcome = SearchOutcome::Found;
    onFound(result.entry);
    // A remembered port that answered is not written again, as the settings already hold it.
    if (result.foundInList) remembered_.write(result.entry);
    return result;
}

}  // namespace kaldra
