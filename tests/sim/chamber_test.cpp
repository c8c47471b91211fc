#include "sim/chamber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kaldra::sim {
namespace {

ChamberSchedule parsed(const std::string& text) {
    std::istringstream in(text);
    return ChamberSchedule::parse(in, "lab.chamber");
}

TEST(ChamberScheduleTest, TakesSetPointsAndSkipsCommentsAndBlankLines) {
    const ChamberSchedule schedule = parsed(
        "# dry start\n"
        "-40 10\n"
        "\n"
        "  -20.5\t7.25   # half a degree below the point\n"
        "+0 10\r\n"
        "20. .5\n");
    const std::vector<ChamberStep> expected = {{-40, 10}, {-20.5, 7.25}, {0, 10}, {20, 0.5}};
    EXPECT_EQ(schedule.steps, expected);
}

struct BadLine {
    const char* line;
    const char* why;
};

TEST(ChamberScheduleTest, RefusesABadLineNamingTheFileTheLineAndItsText) {
    const std::vector<BadLine> cases = {
        {"-40", "needs a dew point and minutes"},
        {"-40 10 5", "needs a dew point and minutes"},
        {"dry 10", "the dew point is no number"},
        {"-40,5 10", "the dew point is no number"},
        {"-40degC 10", "the dew point is no number"},
        {"+-40 10", "the dew point is no number"},
        {"nan 10", "the dew point is no number"},
        {"-40 ten", "the minutes are no number"},
        {"-40 1e2", "the minutes are no number"},
        {"-40 inf", "the minutes are no number"},
        {"-140 10", "outside -100 to 100"},
        {"100.5 10", "outside -100 to 100"},
        {"-40 0", "above 0"},
        {"-40 -5", "above 0"},
    };
    for (const BadLine& c : cases) {
        try {
            parsed("-40 10\n\n" + std::string(c.line) + "\n20 10\n");
            ADD_FAILURE() << c.line << " was taken";
        } catch (const std::invalid_argument& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find("lab.chamber:3: \"" + std::string(c.line) + "\""),
                      std::string::npos)
                << message;
            EXPECT_NE(message.find(c.why), std::string::npos) << message;
        }
    }
}

// The schedule the demonstration run uses.
TEST(ChamberScheduleTest, TheDemonstrationScheduleStepsThroughFourPlateaus) {
    const std::vector<ChamberStep> expected = {{-40, 10}, {-20, 10}, {0, 10}, {20, 10}};
    EXPECT_EQ(ChamberSchedule::read(KALDRA_DEMO_CHAMBER).steps, expected);
}

TEST(ChamberScheduleTest, RefusesAScheduleWithoutSetPointsAndAFileThatCannotBeRead) {
    EXPECT_THROW(parsed("# nothing yet\n\n"), std::invalid_argument);
    EXPECT_THROW(ChamberSchedule::read("/nonexistent/lab.chamber"), std::invalid_argument);
}

// From -40 degC held for 10 minutes to 0 degC, with the default lag of 2.
class ChamberLagTest : public ::testing::Test {
protected:
    Chamber chamber_{ChamberSchedule{{{-40, 10}, {0, 10}}}};
};

TEST_F(ChamberLagTest, TheFirstPlateauIsSettledFromTheStart) {
    EXPECT_DOUBLE_EQ(chamber_.dewPointAt(0), -40);
    EXPECT_DOUBLE_EQ(chamber_.dewPointAt(9.99), -40);
    EXPECT_DOUBLE_EQ(chamber_.dewPointAt(-3), -40);
}

TEST_F(ChamberLagTest, OneTimeConstantAfterAStepItHasMadeAllButOneOverE) {
    EXPECT_DOUBLE_EQ(chamber_.dewPointAt(10), -40);
    EXPECT_NEAR(chamber_.dewPointAt(12), 0 - 40 * std::exp(-1.0), 1e-12);
    EXPECT_NEAR(chamber_.dewPointAt(14), 0 - 40 * std::exp(-2.0), 1e-12);
}

TEST_F(ChamberLagTest, AfterTheLastStepItsSetPointHolds) {
    EXPECT_DOUBLE_EQ(chamber_.setPointAt(25), 0);
    EXPECT_DOUBLE_EQ(chamber_.setPointAt(1e6), 0);
    EXPECT_NEAR(chamber_.dewPointAt(22), 0 - 40 * std::exp(-6.0), 1e-12);
    EXPECT_NEAR(chamber_.dewPointAt(1e6), 0, 1e-12);
}

// A set point that changes before the chamber has arrived: the next step
// starts from where the chamber is, not from the old set point.
TEST(ChamberTest, EachStepStartsWhereTheStepBeforeLeftTheChamber) {
    const Chamber chamber(ChamberSchedule{{{-40, 10}, {0, 1}, {-20, 10}}}, 0.5);
    const double leftAt11 = 0 - 40 * std::exp(-1 / 0.5);
    EXPECT_NEAR(chamber.dewPointAt(11), leftAt11, 1e-12);
    EXPECT_NEAR(chamber.dewPointAt(11 - 1e-9), chamber.dewPointAt(11 + 1e-9), 1e-6);
    EXPECT_NEAR(chamber.dewPointAt(11.5), -20 + (leftAt11 + 20) * std::exp(-1.0), 1e-12);
    EXPECT_DOUBLE_EQ(chamber.setPointAt(10.5), 0);
    EXPECT_DOUBLE_EQ(chamber.setPointAt(11), -20);
}

TEST(ChamberTest, NeedsASetPointAndALagAboveZero) {
    EXPECT_THROW(Chamber(ChamberSchedule{}), std::invalid_argument);
    EXPECT_THROW(Chamber(ChamberSchedule{{{0, 1}}}, 0), std::invalid_argument);
}

}  // namespace
}  // namespace kaldra::sim
