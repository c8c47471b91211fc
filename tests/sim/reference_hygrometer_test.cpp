/*
 * Checks a simulated reference hygrometer that writes its dew point as a text line, either when
 * its command arrives or unprompted once a second. The first tests feed it bytes directly with a
 * chosen time; the last ones attach it to a simulated port, where a virtual clock decides when
 * bytes arrive. The reading used throughout is the time in seconds, so the number in a line tells
 * the moment it was taken.
 */
#include "sim/reference_hygrometer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/simulated_port.h"
#include "sim/virtual_clock.h"

namespace kaldra::sim {
namespace {

struct LineCase {
    double dewPointC;
    const char* line;
};

TEST(HygrometerLineTest, TwoDecimalsWithAPointAndASignBelowZero) {
    // Rounding comes before the sign: -0.004 becomes 0.00 and loses its minus, while -0.006
    // becomes -0.01 and keeps it. 99.999 rounds up to 100.00 and so gains a digit.
    const std::vector<LineCase> cases = {
        {-40.123, "Tdp= -40.12 'C\r\n"}, {5.034, "Tdp= 5.03 'C\r\n"},
        {-5.5, "Tdp= -5.50 'C\r\n"},     {0.0, "Tdp= 0.00 'C\r\n"},
        {-0.004, "Tdp= 0.00 'C\r\n"},    {-0.006, "Tdp= -0.01 'C\r\n"},
        {99.999, "Tdp= 100.00 'C\r\n"},  {-100.0, "Tdp= -100.00 'C\r\n"},
    };
    for (const LineCase& c : cases) EXPECT_EQ(hygrometerLine(c.dewPointC), c.line) << c.dewPointC;
}

// The reading is the moment in seconds, so a line shows when it was taken.
double secondsAsReading(std::int64_t nowUs) {
    return static_cast<double>(nowUs) / 1e6;
}

// Feeds the whole text byte by byte at one and the same moment and joins whatever comes back.
std::string received(ReferenceHygrometer& hygrometer, const std::string& sent,
                     std::int64_t atUs = 0) {
    std::string answer;
    for (char c : sent) {
        const std::vector<std::uint8_t> reply =
            hygrometer.receive(static_cast<std::uint8_t>(c), atUs);
        answer.append(reply.begin(), reply.end());
    }
    return answer;
}

struct QueryCase {
    const char* command;
    const char* sent;
    std::size_t answers;
};

TEST(ReferenceHygrometerTest, AnswersItsCommandAndIgnoresAnythingElseToTheLinesEnd) {
    // The whole line must equal the command, so "SENSEND" gets nothing although it ends in it.
    // Either line end closes a wrong line, which leaves the next SEND to be answered. With "?\r\n"
    // as the command, the middle "?\n" lacks its carriage return, so two of the three are
    // answered.
    const std::vector<QueryCase> cases = {
        {"SEND\r", "SEND\r", 1},       {"SEND\r", "SEND\r\nSEND\r", 2},
        {"SEND\r", "\r\n\nSEND\r", 1}, {"SEND\r", "send\r", 0},
        {"SEND\r", "SEND", 0},         {"SEND\r", "SEND\n", 0},
        {"SEND\r", "XSEND\r", 0},      {"SEND\r", "SENSEND\r", 0},
        {"SEND\r", "SEN\rSEND\r", 1},  {"SEND\r", "garbage\nSEND\r", 1},
        {"?\r\n", "?\r\n?\n?\r\n", 2},
    };
    for (const QueryCase& c : cases) {
        ReferenceHygrometer hygrometer(secondsAsReading, HygrometerProtocol::Query, c.command);
        const std::string answer = received(hygrometer, c.sent);
        EXPECT_EQ(hygrometer.answeredCount(), c.answers) << c.sent;
        std::string expected;
        // All bytes arrive at time 0, so each answer reads 0.00.
        for (std::size_t i = 0; i < c.answers; ++i) expected += "Tdp= 0.00 'C\r\n";
        EXPECT_EQ(answer, expected) << c.sent;
    }
}

TEST(ReferenceHygrometerTest, AQueryIsAnsweredWithTheReadingOfItsMoment) {
    ReferenceHygrometer hygrometer(secondsAsReading, HygrometerProtocol::Query);
    EXPECT_EQ(received(hygrometer, "SEND\r", 12'340'000), "Tdp= 12.34 'C\r\n");
    // In query mode there is never a line to send by itself.
    EXPECT_FALSE(hygrometer.unpromptedAfter(0));
}

// On the wire, in virtual time: the instrument's own line runs at 9600 baud.
class HygrometerOnItsLineTest : public ::testing::Test {
protected:
    VirtualClock clock_;
    ReferenceHygrometer query_{secondsAsReading, HygrometerProtocol::Query};
    ReferenceHygrometer stream_{secondsAsReading, HygrometerProtocol::Stream};
};

TEST_F(HygrometerOnItsLineTest, AnAnswerArrivesAtThePaceOf9600Baud) {
    SimulatedPort port(clock_, "/dev/ttyREF", query_);
    ASSERT_TRUE(port.open("/dev/ttyREF"));
    clock_.advanceUs(2'000'000);
    const std::string command = "SEND\r";
    port.write(reinterpret_cast<const std::uint8_t*>(command.data()), command.size());
    // "Tdp= 2.00 'C\r\n" is 14 bytes: 14.6 ms at 9600 baud, 58 ms at 2400.
    clock_.advanceUs(14'500);
    // At ten bits a byte, 9600 baud takes about 1.04 ms per byte: 13 bytes are through after 13.54
    // ms, the 14th only after 14.58 ms.
    EXPECT_EQ(port.bytesWaiting(), 13u);
    clock_.advanceUs(200);
    std::vector<std::uint8_t> line(port.bytesWaiting());
    port.read(line.data(), line.size());
    EXPECT_EQ(std::string(line.begin(), line.end()), "Tdp= 2.00 'C\r\n");
}

TEST_F(HygrometerOnItsLineTest, StreamingItSendsALineEverySecondAndIgnoresCommands) {
    SimulatedPort port(clock_, "/dev/ttyREF", stream_);
    ASSERT_TRUE(port.open("/dev/ttyREF"));
    // The command goes out at 0.5 s, between two lines. An answer to it would show as a reading of
    // 0.50 in the text compared below, which covers 3.5 s and so holds the lines of seconds 0 to
    // 3.
    clock_.advanceUs(500'000);
    const std::string command = "SEND\r";
    port.write(reinterpret_cast<const std::uint8_t*>(command.data()), command.size());
    clock_.advanceUs(3'000'000);
    std::vector<std::uint8_t> bytes(port.bytesWaiting());
    port.read(bytes.data(), bytes.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "Tdp= 0.00 'C\r\nTdp= 1.00 'C\r\nTdp= 2.00 'C\r\nTdp= 3.00 'C\r\n");
}

}  // namespace
}  // namespace kaldra::sim
