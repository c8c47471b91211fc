#include "sim/humidity_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/chamber.h"
#include "sim/chamber_readings.h"

namespace kaldra::sim {
namespace {

constexpr std::int64_t US_PER_MINUTE = 60'000'000;
// Where the chamber stands: DP? and SP? both read -19.87 at first.
constexpr double STANDING_C = -19.874;

std::string sentTo(HumidityGenerator& generator, const std::string& bytes, std::int64_t atUs = 0) {
    std::string answer;
    for (char c : bytes) {
        const std::vector<std::uint8_t> reply =
            generator.receive(static_cast<std::uint8_t>(c), atUs);
        answer.append(reply.begin(), reply.end());
    }
    return answer;
}

struct Exchange {
    const char* sent;
    const char* answered;
};

TEST(HumidityGeneratorTest, AnswersEachCommandLineWithOneLine) {
    const std::string overlong = std::string(200, 'D') + "\r";
    const std::vector<Exchange> exchanges = {
        {"DP?\r", "DP=-19.87\r\n"},
        {"SP?\n", "SP=-19.87\r\n"},
        {"DPSET -20.00\r\n", "OK\r\n"},
        {"DPSET 5\r", "OK\r\n"},
        {"DPSET +12.5\n", "OK\r\n"},
        {"DPSET -100\r", "OK\r\n"},
        {"DPSET 100.00\r", "OK\r\n"},
        {"  DP?\t\r", "DP=-19.87\r\n"},
        {"DP?\r\nSP?\r\n", "DP=-19.87\r\nSP=-19.87\r\n"},
        // Values the generator cannot take.
        {"DPSET 100.01\r", "ERR\r\n"},
        {"DPSET -120\r", "ERR\r\n"},
        {"DPSET -20,00\r", "ERR\r\n"},
        {"DPSET 1e1\r", "ERR\r\n"},
        {"DPSET dry\r", "ERR\r\n"},
        {"DPSET\r", "ERR\r\n"},
        {"DPSET -20 5\r", "ERR\r\n"},
        // Anything else.
        {"dp?\r", "ERR\r\n"},
        {"DP\r", "ERR\r\n"},
        {"DP?SP?\r", "ERR\r\n"},
        {"DPSET-20\r", "ERR\r\n"},
        {"HELLO\r\nDP?\r", "ERR\r\nDP=-19.87\r\n"},
        {overlong.c_str(), "ERR\r\n"},
        // Nothing to answer yet, or nothing at all.
        {"DP?", ""},
        {"\r\n\n\r", ""},
    };
    for (const Exchange& e : exchanges) {
        ChamberReadings readings(heldChamber(STANDING_C));
        HumidityGenerator generator(readings);
        EXPECT_EQ(sentTo(generator, e.sent), e.answered) << e.sent;
    }
}

TEST(HumidityGeneratorTest, ADewPointJustBelowZeroIsWrittenWithoutASign) {
    ChamberReadings readings(heldChamber(-0.004));
    HumidityGenerator generator(readings);
    EXPECT_EQ(generator.answer("DP?", 0), "DP=0.00");
}

// Held at 10 degC with a lag of a minute; the set point comes a minute in.
TEST(HumidityGeneratorTest, ItsSetPointDrivesTheChamberFromTheMinuteItCame) {
    ChamberReadings readings(heldChamber(10, 1.0));
    HumidityGenerator generator(readings);
    EXPECT_EQ(sentTo(generator, "DPSET -40.00\r", US_PER_MINUTE), "OK\r\n");
    EXPECT_EQ(sentTo(generator, "SP?\r", US_PER_MINUTE), "SP=-40.00\r\n");
    EXPECT_EQ(sentTo(generator, "DP?\r", US_PER_MINUTE), "DP=10.00\r\n");
    // One lag on: -40 + 50/e.
    EXPECT_EQ(sentTo(generator, "DP?\r", 2 * US_PER_MINUTE), "DP=-21.61\r\n");
    EXPECT_NEAR(readings.dewPointC(2 * US_PER_MINUTE), -40 + 50 * std::exp(-1.0), 1e-12);
    // A refused set point leaves the chamber heading where it was.
    EXPECT_EQ(sentTo(generator, "DPSET 150\r", 2 * US_PER_MINUTE), "ERR\r\n");
    EXPECT_EQ(sentTo(generator, "SP?\r", 3 * US_PER_MINUTE), "SP=-40.00\r\n");
    EXPECT_EQ(generator.answeredCount(), 6u);
}

// A command split over moments takes effect when its line ends.
TEST(HumidityGeneratorTest, ASetPointTakesEffectWhenItsLineEnds) {
    ChamberReadings readings(heldChamber(10, 1.0));
    HumidityGenerator generator(readings);
    EXPECT_EQ(sentTo(generator, "DPSET 0", US_PER_MINUTE), "");
    EXPECT_EQ(sentTo(generator, "\r", 3 * US_PER_MINUTE), "OK\r\n");
    EXPECT_DOUBLE_EQ(readings.setPointC(3 * US_PER_MINUTE - 1), 10);
    EXPECT_DOUBLE_EQ(readings.setPointC(3 * US_PER_MINUTE), 0);
}

}  // namespace
}  // namespace kaldra::sim
