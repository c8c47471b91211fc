/*
 * Drives Generator against a fake port on a virtual clock, so waits of seconds cost no real time
 * and the moment a call returns can be checked. Each command written to the port calls the test's
 * answer function, and its bytes arrive replyDelayUs later, as the clock moves on while Generator
 * waits. Within a test, each generator opened through the fixture shares one port and one clock.
 * Tests that loop over cases therefore clear the recorded writes, and measure time from a start
 * they note themselves.
 */
#include "reference/generator.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/reference/fake_instrument_port.h"

namespace kaldra {
namespace {

class GeneratorTest : public ::testing::Test {
protected:
    // The rate differs from the default 9600, so the opening test shows that it comes from the
    // settings. The other fields keep their defaults, which the expected DPSET and DP? commands
    // and the 2 s time-out below rely on.
    GeneratorSettings settings() const {
        GeneratorSettings settings;
        settings.port = "/dev/ttyUSB3";
        settings.baud = 19200;
        return settings;
    }

    // emplace destroys the previous generator before building the next on the same port, so a
    // reference returned earlier is no longer valid after another call.
    Generator& generator(const GeneratorSettings& settings) {
        generator_.emplace(port, clock, settings);
        EXPECT_TRUE(generator_->open());
        return *generator_;
    }
    Generator& generator() { return generator(settings()); }

    // The order matters: the port holds a reference to the clock, and the generator is given both.
    // Members are destroyed in reverse, so the generator goes first.
    sim::VirtualClock clock;
    FakeInstrumentPort port{clock};
    std::optional<Generator> generator_;
};

TEST_F(GeneratorTest, OpensItsPortAtItsRate) {
    generator();
    EXPECT_EQ(port.openedPath, "/dev/ttyUSB3");
    EXPECT_EQ(port.configuredBaud, 19200);
}

TEST_F(GeneratorTest, ManualGeneratorHasNoPortToOpen) {
    GeneratorSettings manual;
    manual.kind = GeneratorKind::Manual;
    // Built directly, because the fixture's generator() expects open() to succeed.
    Generator set(port, clock, manual);
    EXPECT_FALSE(set.open());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(set.setDewPoint(-20).fault, GENERATOR_NOT_OPEN_TEXT);
    EXPECT_TRUE(port.writes.empty());
}

struct SetCase {
    const char* name;
    std::string answer;    // the generator's bytes after the set command
    std::int64_t afterUs;  // when they arrive
    bool ok;
    std::string fault;
    // Counted from the start of the call, as the clock keeps running from case to case.
    std::int64_t doneAtUs;  // when setDewPoint returns
};

TEST_F(GeneratorTest, SetIsAcknowledgedRefusedOrUnanswered) {
    const std::string refused = GENERATOR_REFUSED_SET_TEXT;
    // Lines that are neither acknowledgement nor refusal are skipped until the time-out. A lone
    // carriage return ends a line too, so the echo and nak in one answer are two lines. OK without
    // a line end is not yet a line, and the call waits its full 2 s.
    const SetCase cases[] = {
        {"ack", "OK\r\n", 300'000, true, "", 300'000},
        {"ack in any case, blanks around", "  ok \r", 0, true, "", 0},
        {"echo and status before the ack", "DPSET -20.00\r\nSTATUS RUN\nOK\r\n", 40'000, true, "",
         40'000},
        {"refused", "ERR 3\r\n", 120'000, false, refused + "ERR 3", 120'000},
        {"refused with nak", "DPSET -20.00\rnak\r", 0, false, refused + "nak", 0},
        {"only other lines", "STATUS RUN\r\nBUSY\r\n", 0, false, GENERATOR_NO_REPLY_TEXT,
         2'000'000},
        {"ack after the time-out", "OK\r\n", 2'500'000, false, GENERATOR_NO_REPLY_TEXT, 2'000'000},
        {"ack without its line end", "OK", 0, false, GENERATOR_NO_REPLY_TEXT, 2'000'000},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        port.writes.clear();
        port.answer = [&](const std::string&) { return c.answer; };
        port.replyDelayUs = c.afterUs;
        generator();
        const std::int64_t startUs = clock.nowUs();
        const GeneratorReply reply = generator_->setDewPoint(-20.0);
        EXPECT_EQ(reply.ok, c.ok);
        EXPECT_EQ(reply.fault, c.fault);
        EXPECT_FALSE(reply.dewPointC);
        ASSERT_EQ(port.writes.size(), 1u);
        EXPECT_EQ(port.writes[0].text, "DPSET -20.00\r");
        // The wait ends with the reply, in slices no coarser than the poll.
        EXPECT_GE(clock.nowUs() - startUs, c.doneAtUs);
        // Allows a return up to and including one poll slice late.
        EXPECT_LT(clock.nowUs() - startUs, c.doneAtUs + GENERATOR_POLL_MS * 1000 + 1);
        // The OK due at 2.5 s is still in flight when its call gives up at 2 s. Without this step
        // it would arrive half a second into the next case.
        clock.advanceUs(10'000'000);  // lets whatever was late arrive before the next case
    }
}

TEST_F(GeneratorTest, StaleInputIsNoAcknowledgement) {
    generator();
    // Placed after opening, so only setDewPoint itself can discard it. Kept, the OK would pass for
    // an acknowledgement of a command not yet sent.
    port.input = "OK\r\nO";  // an earlier answer and the start of another
    const GeneratorReply reply = generator_->setDewPoint(5.0);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.fault, GENERATOR_NO_REPLY_TEXT);
}

TEST_F(GeneratorTest, ReplyInPiecesIsOneLine) {
    // The fake sorts bytes by arrival time, so O, due at once, comes before the K queued first for
    // 50 ms later.
    port.answer = [&](const std::string&) {
        port.sendLater(50'000, "K\r\n");
        return "O";
    };
    generator();
    EXPECT_TRUE(generator_->setDewPoint(10.0).ok);
    EXPECT_EQ(clock.nowUs(), 50'000);
}

TEST_F(GeneratorTest, SetWithoutConfiguredReplyDoesNotWait) {
    GeneratorSettings silent = settings();
    // With no reply to wait for, the set counts as done once it is written, so the clock stays at
    // zero.
    silent.setReply = "";
    silent.setCommand = "SP {value:.1f}\n";
    generator(silent);
    const GeneratorReply reply = generator_->setDewPoint(-39.96);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(clock.nowUs(), 0);
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(port.writes[0].text, "SP -40.0\n");
}

TEST_F(GeneratorTest, TimeoutIsTheSettings) {
    GeneratorSettings patient = settings();
    patient.replyTimeoutSeconds = 5.5;
    generator(patient);
    port.answer = [](const std::string&) { return "OK\r\n"; };
    // 5 s is beyond the default 2 s but within the configured 5.5 s, and the 6 s below is beyond
    // both.
    port.replyDelayUs = 5'000'000;
    EXPECT_TRUE(generator_->setDewPoint(0.0).ok);
    port.replyDelayUs = 6'000'000;
    const std::int64_t startUs = clock.nowUs();
    EXPECT_EQ(generator_->setDewPoint(0.0).fault, GENERATOR_NO_REPLY_TEXT);
    EXPECT_EQ(clock.nowUs() - startUs, 5'500'000);
}

struct ReadBackCase {
    const char* name;
    std::string answer;
    std::optional<double> dewPointC;
    std::string fault;
};

TEST_F(GeneratorTest, ReadBackTakesTheGeneratorsDewPoint) {
    // The echo is skipped and a decimal comma is read as a point: 4,5 gives 4.5. The fake sends
    // nothing for an empty answer, so the silent case runs into the time-out.
    const ReadBackCase cases[] = {
        {"plain", "DP= -19.87\r\n", -19.87, ""},
        {"decimal comma after an echo", "DP?\r\nDP=4,5\r\n", 4.5, ""},
        {"refused", "NAK\r\n", std::nullopt, std::string(GENERATOR_REFUSED_QUERY_TEXT) + "NAK"},
        {"silent", "", std::nullopt, GENERATOR_NO_REPLY_TEXT},
    };
    for (const ReadBackCase& c : cases) {
        SCOPED_TRACE(c.name);
        port.writes.clear();
        port.answer = [&](const std::string&) { return c.answer; };
        generator();
        const GeneratorReply reply = generator_->readBack();
        EXPECT_EQ(reply.ok, c.dewPointC.has_value());
        EXPECT_EQ(reply.dewPointC, c.dewPointC);
        EXPECT_EQ(reply.fault, c.fault);
        ASSERT_EQ(port.writes.size(), 1u);
        EXPECT_EQ(port.writes[0].text, "DP?\r");
    }
}

// A garbled reading is a fault, never a value, as from the reference.
TEST_F(GeneratorTest, ReadBackRefusesAGarbledDewPoint) {
    // The first answer has the usual form and is refused for its value, the second because it
    // holds two readings.
    for (const char* answer : {"DP= 150.0\r\n", "DP=1.0 DP=2.0\r\n"}) {
        port.answer = [&](const std::string&) { return answer; };
        generator();
        const GeneratorReply reply = generator_->readBack();
        EXPECT_FALSE(reply.ok) << answer;
        EXPECT_FALSE(reply.dewPointC) << answer;
        // rfind from position 0 tests only how the fault starts, so more text may follow.
        EXPECT_EQ(reply.fault.rfind(GENERATOR_UNREADABLE_TEXT, 0), 0u) << reply.fault;
    }
}

TEST_F(GeneratorTest, GeneratorWithoutQueryIsNotAsked) {
    GeneratorSettings mute = settings();
    mute.queryCommand = "";
    generator(mute);
    EXPECT_FALSE(generator_->canReadBack());
    EXPECT_EQ(generator_->readBack().fault, GENERATOR_CANNOT_BE_ASKED_TEXT);
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(GeneratorTest, LostPortEndsTheGenerator) {
    // Gone before the command, and gone while its reply is awaited.
    for (const bool whileWaiting : {false, true}) {
        SCOPED_TRACE(whileWaiting ? "while waiting" : "before sending");
        // The previous pass left the port gone, and the next generator has to open it first.
        port.gone = false;
        port.writes.clear();
        port.answer = [&](const std::string&) {
            // Runs inside write(), after its own check for a lost port, so the command still
            // counts as sent and the loss shows only during the wait.
            port.gone = whileWaiting;
            return "";
        };
        generator();
        port.gone = !whileWaiting;
        const std::int64_t startUs = clock.nowUs();
        EXPECT_EQ(generator_->setDewPoint(-40.0).fault, GENERATOR_PORT_GONE_TEXT);
        EXPECT_EQ(clock.nowUs(), startUs);  // not the whole time-out
        EXPECT_TRUE(generator_->lost());
        EXPECT_FALSE(port.isOpen());
        const std::size_t sent = port.writes.size();
        // A later call still reports the loss, though the port is closed by now, and writes
        // nothing more.
        EXPECT_EQ(generator_->readBack().fault, GENERATOR_PORT_GONE_TEXT);
        EXPECT_EQ(port.writes.size(), sent);
    }
}

// Case and leading blanks do not matter, but position does: ERR after STATUS is an ordinary status
// line.
TEST(GeneratorRefusal, WordsAtTheStartOfTheLine) {
    EXPECT_TRUE(isGeneratorRefusal("ERR"));
    EXPECT_TRUE(isGeneratorRefusal("  Error: out of range"));
    EXPECT_TRUE(isGeneratorRefusal("NAK 2"));
    EXPECT_FALSE(isGeneratorRefusal("OK"));
    EXPECT_FALSE(isGeneratorRefusal("STATUS ERR"));
    EXPECT_FALSE(isGeneratorRefusal(""));
}

}  // namespace
}  // namespace kaldra
