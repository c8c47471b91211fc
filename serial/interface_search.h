#pragma once
// Finding the Interface: the remembered port first, then every listed port,
// each opened and probed with the Interface's two-character handshake. The
// window, the settings file and the port lister are injected, so the search
// runs the same in the program and against a simulated system in tests.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "serial/serial_link.h"

namespace kaldra {

// Texts the search shows.
inline constexpr const char* CONNECT_INTERFACE_TEXT =
    "Connect Interface to PC USB port.\rIf it is already connected, disconnect it and connect "
    "again .\rThen press OK.";
inline constexpr const char* CONNECT_INTERFACE_CAPTION = "Linking with Interface";
inline constexpr const char* SEARCHING_INTERFACE_TEXT = "Searching Interface...";
inline constexpr const char* NO_RESPONSE_TEXT = "No response from Interface !!!\rRetry or cancel.";
inline constexpr const char* NO_RESPONSE_CAPTION = "Communication problem";
inline constexpr const char* INTERFACE_DISCONNECTED_TEXT =
    "The Interface was disconnected.\rConnect it again, then press Open Port.";
inline constexpr const char* INTERFACE_DISCONNECTED_CAPTION = "Communication problem";

// One step of the handshake: what is sent, what the Interface answers, and
// how long it is given to answer.
struct ProbeStep {
    std::uint8_t sent;
    std::uint8_t expected;
    int replyWaitMs;
};

// What follows an answer must not be taken for the next one: before each
// step the line is quiet this long (two byte times), then the input is
// discarded.
inline constexpr int PROBE_QUIET_LINE_MS = 10;
// The Interface's line is quiet within two byte times of its last answer. A
// port whose line is not quiet that long within a second has something on it
// that keeps sending (another device, a floating line), and is not the
// Interface; the search goes on to the next port.
inline constexpr int PROBE_QUIET_LINE_DEADLINE_MS = 1000;

inline constexpr std::array<ProbeStep, 2> PROBE_STEPS = {{
    {'?', '$', 50},
    {'#', '@', 50},
}};

enum class ProbeResult {
    Answered,     // both steps answered as the Interface answers them
    NotAnswered,  // a step went unanswered or was answered wrongly, or the port went away
    LineBusy,     // the line never went quiet before a step; that step was not sent
};

// The handshake on the port the link holds open. Only the first byte of each
// answer counts; there is no retry.
ProbeResult probeInterface(SerialLink& link);

// What the search shows and asks; the window implements it.
class SearchUi {
public:
    virtual ~SearchUi() = default;
    // The "Connect Interface" box: true for OK, false for Cancel.
    virtual bool confirmConnect() = 0;
    // Shows text in the port label and lets the window repaint.
    virtual void showSearchText(const std::string& text) = 0;
    // The entries about to be tried (the hidden port drop-down).
    virtual void setSearchList(const std::vector<std::string>& entries) = 0;
    // The "No response" box: true for Retry, false for Cancel.
    virtual bool askRetry() = 0;
};

// The port the Interface last answered on, kept in the settings file.
class RememberedPort {
public:
    virtual ~RememberedPort() = default;
    // nullopt when there is no settings file; an empty text when it holds no port.
    virtual std::optional<std::string> read() = 0;
    // May throw (a write-protected folder); see InterfaceSearch::linkInterface.
    virtual void write(const std::string& entry) = 0;
};

// Fills the list and returns true, or returns false (list untouched) when
// the system cannot list its ports.
using PortLister = std::function<bool(std::vector<std::string>&)>;

enum class SearchOutcome {
    Found,      // the link holds the Interface's port open
    NotFound,   // nothing answered and the operator chose Retry; the port is closed
    Terminate,  // the operator chose Cancel in either box; the program is to end
};

struct SearchResult {
    SearchOutcome outcome = SearchOutcome::NotFound;
    // The entry that answered, or the last one tried.
    std::string entry;
    // Found by going through the list rather than as the remembered port.
    bool foundInList = false;
};

class InterfaceSearch {
public:
    InterfaceSearch(SerialLink& link, SearchUi& ui, RememberedPort& remembered, PortLister lister,
                    std::vector<std::string> fallback = fallbackList());

    // The whole search. When the Interface answers, onFound(entry) runs with
    // the port open, before anything else: the caller puts the window into
    // the port-open state there. Only then is an entry found through the list
    // remembered, so a settings file that cannot be written throws out of
    // here with the port open and the window already showing it.
    SearchResult linkInterface(const std::function<void(const std::string&)>& onFound);

    static std::vector<std::string> fallbackList();

private:
    bool tryEntry(const std::string& entry);
    std::vector<std::string> searchList();

    SerialLink& link_;
    SearchUi& ui_;
    RememberedPort& remembered_;
    PortLister lister_;
    std::vector<std::string> fallback_;
};

}  // namespace kaldra
