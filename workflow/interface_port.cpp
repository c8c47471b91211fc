/*
 * Opens a named port, probes it for the Interface and leaves it open only if the Interface
 * answered; any other outcome closes it and returns the reason as text.
 */
#include "workflow/interface_port.h"

#include "serial/interface_search.h"
#include "serial/port_entry.h"

namespace kaldra {

std::string portOpenFailureText(const SerialLink& link, const std::string& entry) {
    std::string text = "cannot open " + devicePathFor(entry);
    if (link.portInUse()) text += ": it is in use by another program";
    return text;
}

std::optional<std::string> openInterfacePort(SerialLink& link, const std::string& entry) {
    if (!link.openPort(entry)) {
        // Worded before closePort(), since the text asks the link about the open that just failed.
        const std::string failure = portOpenFailureText(link, entry);
        // A port whose line could not be configured is open all the same.
        link.closePort();
        return failure;
    }
    const ProbeResult probe = probeInterface(link);
    if (probe == ProbeResult::Answered) return std::nullopt;
    link.closePort();
    std::string failure = "No response from Interface on " + entry;
    if (probe == ProbeResult::LineBusy)
        failure += ": the line never went quiet, something keeps sending on it";
    return failure;
}

}  // namespace kaldra
