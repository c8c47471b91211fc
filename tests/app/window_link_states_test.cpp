// The window shows what its link state computes, at rest and in the middle
// of every exchange: controls, the Measure tick and Timer1 alike.

#include <QTimer>
#include <sstream>

#include "app/main_window/link_states.h"
#include "window_fixture.h"

namespace kaldra::testing {
namespace {

class WindowLinkStates : public WindowFixture {
protected:
    // What the window shows, in the terms of the link-state table. A control
    // counts as shown when the window does not hide it itself; its group may
    // be hidden.
    ControlStates shownControls() {
        ControlStates shown;
        shown.portLabel = !f().Label2->isHidden();
        shown.transmitterGroup = !f().GroupBox3->isHidden();
        shown.deviceLabel = !f().Label3->isHidden();
        shown.serialNumber = !f().Edit3->isHidden() && !f().Label6->isHidden();
        shown.measureBox = !f().CheckBox1->isHidden();
        shown.measureBoxChecked = f().CheckBox1->isChecked();
        shown.liveReading =
            !f().Edit2->isHidden() && !f().Label4->isHidden() && !f().BitBtn2->isHidden();
        shown.timerRunning = window->findChild<QTimer*>("Timer1")->isActive();
        shown.readWriteButtons = !f().BitBtn11->isHidden() && !f().BitBtn12->isHidden();
        shown.sensorId = !f().Edit1->isHidden() && !f().Label1->isHidden();
        shown.progress = !f().Label5->isHidden() && !f().ProgressBar1->isHidden();
        shown.outcome = !f().OutcomeLabel->isHidden();
        shown.lastCalibration = !f().GroupBox4->isHidden();
        shown.portButtonCaption = f().BitBtn9->text().toStdString();
        shown.linkButtonCaption = f().BitBtn10->text().toStdString();
        return shown;
    }

    static std::string describe(const ControlStates& c) {
        std::ostringstream out;
        out << "Label2 " << c.portLabel << ", GroupBox3 " << c.transmitterGroup << ", Label3 "
            << c.deviceLabel << ", serial " << c.serialNumber << ", Measure " << c.measureBox
            << " ticked " << c.measureBoxChecked << ", reading " << c.liveReading << ", Timer1 "
            << c.timerRunning << ", Read/Write " << c.readWriteButtons << ", sensor ID "
            << c.sensorId << ", progress " << c.progress << ", outcome " << c.outcome
            << ", GroupBox4 " << c.lastCalibration << ", " << c.portButtonCaption << ", "
            << c.linkButtonCaption;
        return out.str();
    }

    // Checks the window now; the first difference found during an exchange
    // is kept for the end.
    void check(const std::string& moment) {
        const ControlStates expected = controlStatesFor(window->linkView());
        const ControlStates shown = shownControls();
        if (shown == expected || !firstDifference.empty()) return;
        firstDifference =
            moment + " (state " + std::to_string(static_cast<int>(window->linkView().state)) +
            "):\n  shown    " + describe(shown) + "\n  computed " + describe(expected);
    }

    // Checks at every pause of what `step` runs, and once after it.
    void during(const std::string& moment, const std::function<void()>& step) {
        clock.duringPause = [this, moment] { check("during " + moment); };
        step();
        clock.duringPause = nullptr;
        check("after " + moment);
    }

    std::string firstDifference;
};

TEST_F(WindowLinkStates, TheWindowShowsWhatTheStateComputesThroughEveryExchange) {
    check("start");
    during("Open Port", [this] { openPort(); });
    during("Connect", [this] {
        dialogs.answers = {Answer::Ok};
        window->Connectdevice1Click();
    });
    ASSERT_TRUE(state.transmitterLinked);
    // The operator's tick comes before the state: checked once it has started.
    f().CheckBox1->setChecked(true);
    check("after ticking Measure");
    EXPECT_EQ(window->linkView().state, LinkState::Measuring);
    during("a measurement tick", [this] { window->Timer1Timer(); });
    during("Read", [this] { window->ReadData1Click(); });
    f().CheckBox1->setChecked(true);
    check("after ticking Measure again");
    during("Write", [this] {
        fillTable({{"-60.0", "1204"}, {"-40.0", "2518"}, {"-20.0", "5873"}});
        dialogs.answers = {Answer::Yes};
        window->Program1Click();
    });
    during("Disconnect", [this] { window->Connectdevice1Click(); });
    during("Close Port", [this] { window->OpenPort1Click(); });
    EXPECT_EQ(firstDifference, "");
}

TEST_F(WindowLinkStates, LinkingIsAStateOfItsOwn) {
    openPort();
    std::vector<LinkState> seen;
    clock.duringPause = [&] {
        if (seen.empty() || seen.back() != window->linkView().state)
            seen.push_back(window->linkView().state);
    };
    dialogs.answers = {Answer::Ok};
    window->Connectdevice1Click();
    clock.duringPause = nullptr;
    EXPECT_EQ(seen, (std::vector<LinkState>{LinkState::Linking}));
    EXPECT_EQ(window->linkView().state, LinkState::TransmitterLinked);
}

}  // namespace
}  // namespace kaldra::testing
