/*
 * Drives a ReferenceInstrument over a fake port and a virtual clock, so that seconds of polling
 * pass without waiting. instrument() configures and opens it, run() alternates a poll with a step
 * of the clock and gathers the events, and faults() reduces them to their fault texts. Clock and
 * port belong to the fixture, so time goes on from one run to the next within a test. What a test
 * sets on the port must be in place before the run that is to meet it.
 */
#include "reference/reference_instrument.h"

#include <gtest/gtest.h>

#include "tests/reference/fake_instrument_port.h"

namespace kaldra {
namespace {

class ReferenceInstrumentTest : public ::testing::Test {
protected:
    // A second call destroys the instrument of the first, so a reference returned earlier must not
    // be used after it.
    ReferenceInstrument& instrument(ReferenceProtocol protocol) {
        // Command and pattern keep their defaults, which is why the tests expect SEND and answer
        // with Tdp lines.
        ReferenceSettings settings;
        settings.port = "/dev/ttyUSB7";
        settings.baud = 4800;
        settings.protocol = protocol;
        instrument_.emplace(port, clock, settings);
        EXPECT_TRUE(instrument_->open());
        return *instrument_;
    }

    // Polls every 100 ms, as the callers do, for the given time.
    std::vector<ReferenceEvent> run(std::int64_t forUs) {
        std::vector<ReferenceEvent> events;
        // The end is left out: 5 s give 50 polls, from 0 to 4.9 s. The next run polls first at 5.0
        // s, with no gap and no moment polled twice.
        for (const std::int64_t endUs = clock.nowUs() + forUs; clock.nowUs() < endUs;) {
            for (const ReferenceEvent& event : instrument_->poll()) events.push_back(event);
            clock.advanceUs(100'000);
        }
        return events;
    }

    static std::vector<std::string> faults(const std::vector<ReferenceEvent>& events) {
        std::vector<std::string> texts;
        for (const ReferenceEvent& event : events)
            if (!event.dewPointC) texts.push_back(event.fault);
        return texts;
    }

    // The order matters: the port is built from the clock, and the instrument, which is given
    // both, is destroyed first.
    sim::VirtualClock clock;
    FakeInstrumentPort port{clock};
    std::optional<ReferenceInstrument> instrument_;
};

TEST_F(ReferenceInstrumentTest, OpensItsPortAtItsRate) {
    instrument(ReferenceProtocol::Query);
    EXPECT_EQ(port.openedPath, "/dev/ttyUSB7");
    EXPECT_EQ(port.configuredBaud, 4800);
}

TEST_F(ReferenceInstrumentTest, QueryAsksOnceASecondAndTakesEachAnswer) {
    port.answer = [](const std::string&) { return "Tdp= -40.12 'C\r\n"; };
    instrument(ReferenceProtocol::Query);
    // Questions go out at 0, 1, 2, 3 and 4 s; the last answer is taken at 4.1 s, still within the
    // run.
    const std::vector<ReferenceEvent> events = run(5'000'000);
    ASSERT_EQ(port.writes.size(), 5u);
    for (std::size_t i = 0; i < port.writes.size(); ++i) {
        EXPECT_EQ(port.writes[i].text, "SEND\r");
        EXPECT_EQ(port.writes[i].atUs, static_cast<std::int64_t>(i) * 1'000'000);
    }
    ASSERT_EQ(events.size(), 5u);
    for (const ReferenceEvent& event : events) {
        ASSERT_TRUE(event.dewPointC) << event.fault;
        EXPECT_DOUBLE_EQ(*event.dewPointC, -40.12);
        EXPECT_TRUE(event.fault.empty());
    }
    // The answer is stamped when the poll took it, after its question.
    EXPECT_EQ(events[1].atUs, 1'100'000);
}

TEST_F(ReferenceInstrumentTest, QueryWithoutAnswerIsAFaultEachSecond) {
    int asked = 0;
    // Answers the first two questions only.
    port.answer = [&](const std::string&) { return ++asked <= 2 ? "Tdp= 5.0 'C\r\n" : ""; };
    instrument(ReferenceProtocol::Query);
    // The questions of 2 and 3 s are told as faults at 3 and 4 s. The one of 4 s would be told at
    // 5 s, after the run, hence two faults and not three.
    const std::vector<ReferenceEvent> events = run(5'000'000);
    EXPECT_EQ(faults(events),
              (std::vector<std::string>{REFERENCE_NO_REPLY_TEXT, REFERENCE_NO_REPLY_TEXT}));
    // Told when the next question is due: the reply had its whole second.
    EXPECT_EQ(events.back().atUs, 4'000'000);
    EXPECT_FALSE(instrument_->lost());
}

TEST_F(ReferenceInstrumentTest, BadLinesAreFaultsNotValues) {
    port.answer = [](const std::string&) { return "Tdp= 1.0 'C Tdp= 2.0 'C\r\n"; };
    instrument(ReferenceProtocol::Query);
    // One second holds a single question, so the doubled reading must come out as exactly one
    // event.
    const std::vector<ReferenceEvent> events = run(1'000'000);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].dewPointC);
    EXPECT_NE(events[0].fault.find("more than one"), std::string::npos);
}

TEST_F(ReferenceInstrumentTest, StreamOnlyListens) {
    instrument(ReferenceProtocol::Stream);
    std::vector<ReferenceEvent> events;
    for (int second = 0; second < 4; ++second) {
        port.input += "Tdp= -20." + std::to_string(second) + " 'C\r\n";
        for (const ReferenceEvent& event : run(1'000'000)) events.push_back(event);
    }
    EXPECT_TRUE(port.writes.empty());
    ASSERT_EQ(events.size(), 4u);
    EXPECT_DOUBLE_EQ(*events[3].dewPointC, -20.3);
}

TEST_F(ReferenceInstrumentTest, StreamSilenceIsToldOnceUntilItSpeaksAgain) {
    instrument(ReferenceProtocol::Stream);
    port.input += "Tdp= 3.0 'C\n";
    EXPECT_TRUE(faults(run(5'000'000)).empty());
    // The line was taken at 0 s. The poll at 5.0 s is still quiet, the one at 5.1 s tells the
    // silence, and the polls up to 14.9 s must not repeat it.
    const std::vector<ReferenceEvent> silent = run(10'000'000);
    EXPECT_EQ(faults(silent), std::vector<std::string>{REFERENCE_SILENT_TEXT});
    EXPECT_EQ(silent.front().atUs, 5'100'000);
    port.input += "Tdp= 3.0 'C\n";
    EXPECT_TRUE(faults(run(5'000'000)).empty());
    EXPECT_EQ(faults(run(1'000'000)), std::vector<std::string>{REFERENCE_SILENT_TEXT});
}

TEST_F(ReferenceInstrumentTest, LostPortIsToldOnceAndEndsTheInstrument) {
    for (const ReferenceProtocol protocol : {ReferenceProtocol::Query, ReferenceProtocol::Stream}) {
        // Both passes share the port, so the loss of the first must be undone before the second
        // opens it.
        port.gone = false;
        port.answer = [](const std::string&) { return "Tdp= 0.5 'C\r"; };
        instrument(protocol);
        run(2'000'000);
        port.gone = true;
        // The Stream pass hears nothing at all, but its last poll is at 4.9 s, too early for the
        // silence fault; only the lost port can be told.
        EXPECT_EQ(faults(run(3'000'000)), std::vector<std::string>{REFERENCE_PORT_GONE_TEXT});
        EXPECT_TRUE(instrument_->lost());
        EXPECT_FALSE(port.isOpen());
    }
}

}  // namespace
}  // namespace kaldra
