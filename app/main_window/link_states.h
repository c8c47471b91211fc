#pragma once
// Which controls of the main window each link state shows. One pure function
// from the state to the controls, so the rules can be read and tested in one
// place; the handlers change the state and apply the result.

#include <string>

namespace kaldra {

enum class LinkState {
    PortClosed,
    PortOpen,
    Linking,  // port open, a transmitter link under way
    TransmitterLinked,
    Measuring,
    ReadingOrWriting,  // a read or write of the calibration under way
};

// What the state alone does not say: traces that earlier operations leave.
struct LinkView {
    LinkState state = LinkState::PortClosed;
    bool searchLabelShown = false;      // Label2 after a search that found nothing
    bool deviceLabelShown = false;      // Label3 left reading "Unknown Device"
    bool sensorIdShown = false;         // Label1/Edit1 after a completed read
    bool lastCalibrationShown = false;  // GroupBox4, kept after Close Port
    bool outcomeShown = false;          // OutcomeLabel, until the next exchange
};

struct ControlStates {
    bool portLabel = false;         // Label2
    bool transmitterGroup = false;  // GroupBox3
    bool deviceLabel = false;       // Label3
    bool serialNumber = false;      // Label6, Edit3
    bool measureBox = false;        // CheckBox1
    bool measureBoxChecked = false;
    bool liveReading = false;       // Edit2, Label4, BitBtn2
    bool timerRunning = false;      // Timer1
    bool readWriteButtons = false;  // BitBtn11, BitBtn12
    bool sensorId = false;          // Label1, Edit1
    bool progress = false;          // Label5, ProgressBar1
    bool lastCalibration = false;   // GroupBox4
    std::string portButtonCaption;  // BitBtn9
    std::string linkButtonCaption;  // BitBtn10
    bool outcome = false;           // OutcomeLabel, in Label5's place while that is hidden

    bool operator==(const ControlStates&) const = default;
};

inline constexpr const char* OPEN_PORT_CAPTION = "Open Port";
inline constexpr const char* CLOSE_PORT_CAPTION = "Close Port";
inline constexpr const char* CONNECT_CAPTION = "Connect";
inline constexpr const char* DISCONNECT_CAPTION = "Disconnect";

ControlStates controlStatesFor(const LinkView& view);

}  // namespace kaldra
