/*
 * Checks what the main window's controls show for each state of the link: every case pairs a
 * LinkView with the complete ControlStates that controlStatesFor has to return for it. A single
 * parameterised test compares the two as a whole, so one wrong flag or caption fails its case. Six
 * cases set the link state alone; the other four add one flag, which changes a single control.
 */
#include "app/main_window/link_states.h"

#include <gtest/gtest.h>

namespace kaldra {
namespace {

struct StateCase {
    const char* name;
    // Cases write the state first and then the flags in their order, and leave out trailing ones,
    // which keep their defaults. A member added before the end of LinkView would shift what the
    // cases say.
    LinkView view;
    ControlStates expected;
};
// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

ControlStates controls(bool portLabel, bool transmitterGroup, bool deviceLabel, bool serialNumber,
                       bool measureBox, bool measureBoxChecked, bool liveReading, bool timer,
                       bool readWrite, bool sensorId, bool progress, bool lastCalibration,
                       const char* portCaption, const char* linkCaption) {
    // The order has to be that of the members of ControlStates: two flags swapped here still
    // compile, and the cases would then check the wrong control.
    return {portLabel,         transmitterGroup, deviceLabel, serialNumber, measureBox,
            measureBoxChecked, liveReading,      timer,       readWrite,    sensorId,
            progress,          lastCalibration,  portCaption, linkCaption};
}

// The case's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
class LinkStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(LinkStates, ShowTheirControls) {
    // Linked and Measuring, for example, differ in just three flags: the ticked box, the live
    // reading and Timer1.
    EXPECT_EQ(controlStatesFor(GetParam().view), GetParam().expected);
}

// Columns: Label2, GroupBox3, Label3, serial number, Measure box, ticked, live
// reading, Timer1, Read/Write, sensor ID, progress, GroupBox4, captions.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkStates,
    ::testing::Values(
        StateCase{"PortClosed",
                  {LinkState::PortClosed},
                  controls(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Open Port", "Connect")},
        StateCase{"PortOpen",
                  {LinkState::PortOpen},
                  controls(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Close Port", "Connect")},
        StateCase{"Linked",
                  {LinkState::TransmitterLinked},
                  controls(1, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, "Close Port", "Disconnect")},
        StateCase{"Measuring",
                  {LinkState::Measuring},
                  controls(1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, "Close Port", "Disconnect")},
        StateCase{"ReadingOrWriting",
                  {LinkState::ReadingOrWriting},
                  controls(1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 1, 1, "Close Port", "Disconnect")},
        StateCase{"Linking",
                  {LinkState::Linking},
                  controls(1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, "Close Port", "Connect")},
        // Traces earlier operations leave behind.
        StateCase{"FailedSearchKeepsPortLabel",
                  {LinkState::PortClosed, true},
                  controls(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Open Port", "Connect")},
        StateCase{"UnknownDeviceKeepsDeviceLabel",
                  {LinkState::PortOpen, false, true},
                  controls(1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Close Port", "Connect")},
        StateCase{"SensorIdAfterRead",
                  {LinkState::TransmitterLinked, false, false, true},
                  controls(1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1, "Close Port", "Disconnect")},
        StateCase{"LastCalibrationKeptAfterClosePort",
                  {LinkState::PortClosed, false, false, false, true},
                  controls(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, "Open Port", "Connect")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kaldra
