// What the window keeps showing of earlier exchanges: nothing of a
// transmitter that is no longer linked or of a search that found nothing,
// and a write's or restore's outcome, with its time, until the next exchange.

#include "window_fixture.h"

namespace kaldra::testing {
namespace {

class StaleFields : public WindowFixture {};

TEST_F(StaleFields, LastCalibrationIsEmptiedWhenTheTransmitterGoes) {
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Disconnect", [this] { window->Connectdevice1Click(); }},
        {"Close Port", [this] { window->OpenPort1Click(); }},
    };
    for (const auto& [way, unlink] : ways) {
        SCOPED_TRACE(way);
        linkTransmitter();
        ASSERT_FALSE(f().Edit4->text().isEmpty());
        ASSERT_FALSE(f().Edit5->text().isEmpty());
        unlink();
        EXPECT_FALSE(state.transmitterLinked);
        EXPECT_EQ(f().Edit4->text(), "");
        EXPECT_EQ(f().Edit5->text(), "");
        if (state.portOpen) window->OpenPort1Click();
    }
}

class WriteOutcome : public WindowFixture {
protected:
    void SetUp() override {
        linkTransmitter();
        fillTable({{"-60.0", "1204"}, {"-20.0", "5873"}, {"20.0", "25790"}});
        f().Edit1->setText("K40217");
        timeOfDay = QTime(10, 2, 3);
    }
    void write() {
        window->Program1Click();
        betweenClicks();
    }
};

TEST_F(WriteOutcome, StaysInTheTransmitterGroupUntilTheNextExchange) {
    dialogs.answers = {Answer::Yes};
    write();
    EXPECT_TRUE(f().OutcomeLabel->isVisible());
    EXPECT_EQ(f().OutcomeLabel->text(), "10:02:03 Write: Verification O.K.");
    EXPECT_FALSE(f().Label5->isVisible());

    // The next exchange's progress takes its place, and it is gone after.
    bool outcomeDuringRead = false;
    clock.duringPause = [&] { outcomeDuringRead |= f().OutcomeLabel->isVisible(); };
    window->ReadData1Click();
    clock.duringPause = nullptr;
    EXPECT_FALSE(outcomeDuringRead);
    EXPECT_FALSE(f().OutcomeLabel->isVisible());
    EXPECT_EQ(f().OutcomeLabel->text(), "");
}

TEST_F(WriteOutcome, AFailureStaysWithItsReasonUntilDisconnect) {
    simulator.faults().corruptReadback = true;
    dialogs.answers = {Answer::Yes, Answer::Ok, Answer::No};  // no restore
    write();
    EXPECT_TRUE(f().OutcomeLabel->isVisible());
    EXPECT_EQ(f().OutcomeLabel->text(), "10:02:03 Write: Verification failed");
    EXPECT_TRUE(f().OutcomeLabel->toolTip().contains("Verification failed!"));

    window->Connectdevice1Click();
    EXPECT_FALSE(f().OutcomeLabel->isVisible());
    window->Connectdevice1Click();  // linked again: the outcome was the last link's
    EXPECT_TRUE(state.transmitterLinked);
    EXPECT_FALSE(f().OutcomeLabel->isVisible());
}

}  // namespace
}  // namespace kaldra::testing
