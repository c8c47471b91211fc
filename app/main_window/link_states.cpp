/*
 * Works out the controls from the view alone, keeping nothing between calls. A closed port is
 * settled first and returns early; the open states are then filled in field by field, many of them
 * from whether a transmitter is linked.
 */
#include "app/main_window/link_states.h"

namespace kaldra {

namespace {

// Linking does not count: until the link stands, the button still reads Connect and the read and
// write buttons stay hidden.
bool transmitterLinked(LinkState state) {
    return state == LinkState::TransmitterLinked || state == LinkState::Measuring ||
           state == LinkState::ReadingOrWriting;
}

}  // namespace

ControlStates controlStatesFor(const LinkView& view) {
    const LinkState state = view.state;
    ControlStates controls;
    // Fields not set here keep their false defaults, so a leftover deviceLabelShown or
    // outcomeShown has no effect while the port is closed.
    if (state == LinkState::PortClosed) {
        controls.portLabel = view.searchLabelShown;
        controls.lastCalibration = view.lastCalibrationShown;
        controls.portButtonCaption = OPEN_PORT_CAPTION;
        controls.linkButtonCaption = CONNECT_CAPTION;
        return controls;
    }
    const bool linked = transmitterLinked(state);
    controls.portLabel = true;
    controls.transmitterGroup = true;
    controls.portButtonCaption = CLOSE_PORT_CAPTION;
    controls.linkButtonCaption = linked ? DISCONNECT_CAPTION : CONNECT_CAPTION;
    controls.deviceLabel = linked || state == LinkState::Linking || view.deviceLabelShown;
    controls.serialNumber = linked;
    controls.measureBox = state == LinkState::TransmitterLinked || state == LinkState::Measuring;
    controls.measureBoxChecked = state == LinkState::Measuring;
    controls.liveReading = state == LinkState::Measuring;
    controls.timerRunning = state == LinkState::Measuring;
    controls.readWriteButtons = linked;
    controls.sensorId = linked && view.sensorIdShown;
    controls.progress = state == LinkState::Linking || state == LinkState::ReadingOrWriting;
    // Needs progress set above: with outcomeShown true, ReadingOrWriting gives false and
    // TransmitterLinked gives true.
    controls.outcome = linked && !controls.progress && view.outcomeShown;
    controls.lastCalibration = linked || view.lastCalibrationShown;
    return controls;
}

}  // namespace kaldra
