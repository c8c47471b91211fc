/*
 * Checks a simulated chamber whose dew point follows set points with an exponential lag: after a
 * step, the distance to the new set point shrinks by the factor exp(-t/lag). The tests go from
 * schedule text, through the dew point a schedule gives at a moment, to set points changed while
 * the chamber runs and the time a step takes to settle. Expected dew points are computed here from
 * the exponential, each step starting at the value the one before it reached. The settling time is
 * compared with one found by sampling a chamber window by window.
 */
#include "sim/chamber.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kaldra::sim {
namespace {

// The name passed beside the stream is the one that error messages quote; the text itself comes
// from memory.
ChamberSchedule parsed(const std::string& text) {
    std::istringstream in(text);
    return ChamberSchedule::parse(in, "lab.chamber");
}

TEST(ChamberScheduleTest, TakesSetPointsAndSkipsCommentsAndBlankLines) {
    // Each line varies the format: a tab between the fields, a comment behind the values, a plus
    // sign, a Windows line end, and numbers with no digits on one side of the point.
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
    // Only plain decimals count as numbers, so "1e2", "inf" and "nan" are refused although the C
    // library's number parsing would take them. -140 and 100.5 are well-formed and fail on range
    // instead.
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
            // The bad line sits third, behind a good line and a blank one, so the expected ":3:"
            // also shows that blank lines are counted.
            parsed("-40 10\n\n" + std::string(c.line) + "\n20 10\n");
            // Reached only if nothing was thrown. It records the failure without leaving the loop,
            // so the remaining cases still run.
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
    // Comments and blank lines are fine by themselves, but a schedule that ends up with no step at
    // all is refused.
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
    // A moment before the start reads like the start; the curve is not extended backwards.
    EXPECT_DOUBLE_EQ(chamber_.dewPointAt(-3), -40);
}

TEST_F(ChamberLagTest, OneTimeConstantAfterAStepItHasMadeAllButOneOverE) {
    // At minute 10 the step has begun but no time has passed in it, so the dew point is still the
    // old one. Two minutes later, one lag, 40/e = 14.72 degC are left to go.
    EXPECT_DOUBLE_EQ(chamber_.dewPointAt(10), -40);
    EXPECT_NEAR(chamber_.dewPointAt(12), 0 - 40 * std::exp(-1.0), 1e-12);
    EXPECT_NEAR(chamber_.dewPointAt(14), 0 - 40 * std::exp(-2.0), 1e-12);
}

TEST_F(ChamberLagTest, AfterTheLastStepItsSetPointHolds) {
    EXPECT_DOUBLE_EQ(chamber_.setPointAt(25), 0);
    EXPECT_DOUBLE_EQ(chamber_.setPointAt(1e6), 0);
    // The schedule's last step ends at minute 20, yet the approach goes on undisturbed: minute 22
    // is 12 minutes, or six lags, after the step at 10, which leaves about -0.10 degC.
    EXPECT_NEAR(chamber_.dewPointAt(22), 0 - 40 * std::exp(-6.0), 1e-12);
    EXPECT_NEAR(chamber_.dewPointAt(1e6), 0, 1e-12);
}

// A set point that changes before the chamber has arrived: the next step
// starts from where the chamber is, not from the old set point.
TEST(ChamberTest, EachStepStartsWhereTheStepBeforeLeftTheChamber) {
    const Chamber chamber(ChamberSchedule{{{-40, 10}, {0, 1}, {-20, 10}}}, 0.5);
    // The middle step lasts one minute, which is two lags of 0.5, so the chamber gets from -40
    // only to about -5.41 degC before the set point moves on to -20.
    const double leftAt11 = 0 - 40 * std::exp(-1 / 0.5);
    EXPECT_NEAR(chamber.dewPointAt(11), leftAt11, 1e-12);
    // The dew point must not jump where two steps meet; only its slope changes there.
    EXPECT_NEAR(chamber.dewPointAt(11 - 1e-9), chamber.dewPointAt(11 + 1e-9), 1e-6);
    EXPECT_NEAR(chamber.dewPointAt(11.5), -20 + (leftAt11 + 20) * std::exp(-1.0), 1e-12);
    EXPECT_DOUBLE_EQ(chamber.setPointAt(10.5), 0);
    // The boundary minute belongs to the step that begins there.
    EXPECT_DOUBLE_EQ(chamber.setPointAt(11), -20);
}

TEST(ChamberTest, NeedsASetPointAndALagAboveZero) {
    EXPECT_THROW(Chamber(ChamberSchedule{}), std::invalid_argument);
    EXPECT_THROW(Chamber(ChamberSchedule{{{0, 1}}}, 0), std::invalid_argument);
}

// One row of expectations: the set point jumps at once, while the dew point trails behind it.
struct Moment {
    double minutes;
    double setPointC;
    double dewPointC;
};

// Held at 10 degC (lag 2) until a generator asks for -20 at minute 5, then,
// before the chamber gets there, for 0 at minute 6.
TEST(ChamberSetPointTest, AChangeStartsFromWhereTheChamberStandsWhenItComes) {
    // The only step lasts one minute, but its set point holds beyond that, so the chamber still
    // stands at 10 when the first change comes at minute 5.
    Chamber chamber(ChamberSchedule{{{10, 1}}});
    chamber.changeSetPoint(5, -20);
    const double at5 = chamber.dewPointAt(5.5);
    chamber.changeSetPoint(6, 0);
    // One minute at lag 2 covers half a lag: -20 + 30 * exp(-0.5) is about -1.80 degC, and the
    // approach to 0 starts from there.
    const double leftAt6 = -20 + 30 * std::exp(-1 / 2.0);
    const std::vector<Moment> moments = {
        {0, 10, 10},     {4.99, 10, 10},
        {5, -20, 10},    {5.5, -20, -20 + 30 * std::exp(-0.5 / 2)},
        {6, 0, leftAt6}, {8, 0, leftAt6 * std::exp(-1.0)},
        {1e6, 0, 0},
    };
    for (const Moment& m : moments) {
        EXPECT_DOUBLE_EQ(chamber.setPointAt(m.minutes), m.setPointC) << m.minutes;
        EXPECT_NEAR(chamber.dewPointAt(m.minutes), m.dewPointC, 1e-12) << m.minutes;
    }
    // A later change leaves what was read before it as it was.
    EXPECT_EQ(chamber.dewPointAt(5.5), at5);
}

TEST(ChamberSetPointTest, AChangeReplacesTheRestOfTheSchedule) {
    Chamber chamber(ChamberSchedule{{{-40, 10}, {0, 10}, {20, 10}}});
    const double before = chamber.dewPointAt(11);
    chamber.changeSetPoint(12, -20);
    // The step to 0 began at minute 10, so at minute 12 one lag has passed and the chamber stands
    // at about -14.72 degC.
    const double leftAt12 = 0 - 40 * std::exp(-2 / 2.0);
    EXPECT_EQ(chamber.dewPointAt(11), before);
    // The schedule alone would have 20 here; its third step no longer counts after the change.
    EXPECT_DOUBLE_EQ(chamber.setPointAt(25), -20);
    EXPECT_NEAR(chamber.dewPointAt(14), -20 + (leftAt12 + 20) * std::exp(-1.0), 1e-12);
    // A change for a moment before the last one takes over from there.
    chamber.changeSetPoint(11, 5);
    // The change at 11 drops the one made for 12, so -20 no longer appears in the history.
    EXPECT_DOUBLE_EQ(chamber.setPointAt(12), 5);
    EXPECT_NEAR(chamber.dewPointAt(11), before, 1e-12);
    // The schedule is still reported with its three original steps, even though changes now
    // override part of it.
    EXPECT_EQ(chamber.schedule().steps.size(), 3u);
}

TEST(ChamberSetPointTest, ADewPointTheChamberCannotHoldIsRefusedAndChangesNothing) {
    Chamber chamber(ChamberSchedule{{{10, 1}}});
    // Comparisons with NaN are false, so a test for "below the lowest or above the highest" alone
    // would let it through. It is tried both as the moment and as the dew point.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<double, double>> refused = {
        {1, 100.5}, {1, -100.01}, {1, nan}, {nan, 0}, {1, std::numeric_limits<double>::infinity()},
    };
    for (const auto& [minutes, dewPointC] : refused)
        EXPECT_THROW(chamber.changeSetPoint(minutes, dewPointC), std::invalid_argument)
            << minutes << " " << dewPointC;
    EXPECT_DOUBLE_EQ(chamber.setPointAt(1e6), 10);
    // Both limits are themselves allowed values.
    chamber.changeSetPoint(1, CHAMBER_LOWEST_DEW_POINT_C);
    chamber.changeSetPoint(2, CHAMBER_HIGHEST_DEW_POINT_C);
    EXPECT_DOUBLE_EQ(chamber.setPointAt(1e6), CHAMBER_HIGHEST_DEW_POINT_C);
}

// The generator's thread gives set points while the instruments' threads
// read and a copy is taken: every reading of a moment already past must be
// what the chamber says of that moment once the changes are over.
TEST(ChamberSetPointTest, ReadingsWhileSetPointsChangeAreThoseOfTheFinalHistory) {
    Chamber chamber(ChamberSchedule{{{10, 1}}}, 0.5);
    constexpr int CHANGES = 2000;
    std::atomic<int> given = 0;
    // The generator waits until both readers have started, so that the changes do not all happen
    // before anyone reads.
    std::atomic<int> readersReading = 0;
    std::thread generator([&] {
        while (readersReading < 2) std::this_thread::yield();
        for (int i = 1; i <= CHANGES; ++i) {
            // Set points alternate between about -60 and about 20, with i % 7 varying them
            // further, so a reading from the wrong step would differ clearly. For example, change
            // 1 gives -59 and change 2 gives 22.
            chamber.changeSetPoint(i, (i % 2 ? -60.0 : 20.0) + i % 7);
            // Stored only after the change is made: a reader that sees i may rely on change i
            // being in the history. The next change comes at minute i + 1, later than the i + 0.25
            // being read.
            given = i;
        }
    });
    const auto reader = [&](std::vector<std::pair<double, double>>& seen) {
        ++readersReading;
        while (given < CHANGES) {
            // A moment inside the last change's step: no later change moves it.
            const double minutes = given + 0.25;
            seen.emplace_back(minutes, chamber.dewPointAt(minutes));
            // The copy is made while the other thread may be changing the original; its reading is
            // dropped, since only the concurrent access matters here.
            const Chamber copy(chamber);
            (void)copy.setPointAt(minutes);
        }
    };
    // Each reader fills its own vector, which therefore needs no lock; both are looked at only
    // after the joins.
    std::vector<std::pair<double, double>> first;
    std::vector<std::pair<double, double>> second;
    std::thread firstReader(reader, std::ref(first));
    std::thread secondReader(reader, std::ref(second));
    generator.join();
    firstReader.join();
    secondReader.join();
    for (const auto* seen : {&first, &second})
        for (const auto& [minutes, dewPointC] : *seen)
            EXPECT_EQ(dewPointC, chamber.dewPointAt(minutes)) << minutes;
}

struct Settling {
    double fromC;
    double toC;
    double lagMinutes;
    double windowMinutes;
    double driftCPerMinute;
};

// The least-squares slope of the chamber's dew point over a window, from
// samples every `step` minutes: the stability rule done by hand.
double sampledDrift(const Chamber& chamber, double fromMinutes, double toMinutes, double step) {
    std::vector<std::pair<double, double>> samples;
    // The small allowance keeps the last sample in the window when the repeated additions end up
    // slightly above toMinutes.
    for (double t = fromMinutes; t <= toMinutes + 1e-9; t += step)
        samples.emplace_back(t, chamber.dewPointAt(t));
    double meanT = 0;
    double meanV = 0;
    for (const auto& [t, v] : samples) {
        meanT += t / static_cast<double>(samples.size());
        meanV += v / static_cast<double>(samples.size());
    }
    double spread = 0;
    double together = 0;
    for (const auto& [t, v] : samples) {
        spread += (t - meanT) * (t - meanT);
        together += (t - meanT) * (v - meanV);
    }
    // Least-squares slope: the sum of the products of both deviations over the sum of the squared
    // time deviations. It needs at least two samples at different times, or the divisor is zero.
    return together / spread;
}

// Steps the window's end along in hundredths of a minute until the drift
// is within the limit.
double settledByHand(const Settling& c) {
    constexpr double CHANGE_MINUTES = 10;
    constexpr double STEP = 0.01;
    Chamber chamber(ChamberSchedule{{{c.fromC, 1}}}, c.lagMinutes);
    chamber.changeSetPoint(CHANGE_MINUTES, c.toC);
    // The first window opens at the moment of the change, so the result is never below the
    // window's length. The loop has no other end than the drift falling within the limit, which
    // needs a limit above zero.
    for (double end = CHANGE_MINUTES + c.windowMinutes;; end += STEP) {
        const double drift = sampledDrift(chamber, end - c.windowMinutes, end, 2 * STEP);
        // A step down has a negative slope, so the size of the drift is what counts.
        if (std::fabs(drift) <= c.driftCPerMinute) return end - CHANGE_MINUTES;
    }
}

TEST(SettlingMinutesTest, AgreesWithTheStabilityRuleAppliedByHand) {
    const std::vector<Settling> cases = {
        {-40, -20, 2, 5, 0.05},
        {20, -60, 2, 10, 0.01},
        {-20, 20, 0.5, 3, 0.1},
        // Within the limit from the first window on.
        {0, 0.1, 2, 5, 0.05},
        {-20, -20, 2, 5, 0.01},
    };
    for (const Settling& c : cases) {
        const double settled =
            settlingMinutes(c.fromC, c.toC, c.lagMinutes, c.windowMinutes, c.driftCPerMinute);
        // The search by hand moves in steps of 0.01 minute and samples the curve, so it can only
        // agree to about that grid.
        EXPECT_NEAR(settled, settledByHand(c), 0.02) << c.fromC << " to " << c.toC;
        EXPECT_GE(settled, c.windowMinutes);
    }
}

TEST(SettlingMinutesTest, AStepDownTakesAsLongAsTheSameStepUp) {
    EXPECT_DOUBLE_EQ(settlingMinutes(-40, -20, 2, 5, 0.05), settlingMinutes(-20, -40, 2, 5, 0.05));
}

TEST(SettlingMinutesTest, NeedsALagAWindowAndADriftAboveZero) {
    // Each row spoils a single value and keeps the others valid: the lag, the window, then the
    // drift as zero and as a negative number.
    for (const Settling& c : std::vector<Settling>{{-40, -20, 0, 5, 0.05},
                                                   {-40, -20, 2, 0, 0.05},
                                                   {-40, -20, 2, 5, 0},
                                                   {-40, -20, 2, 5, -1}})
        EXPECT_THROW(
            settlingMinutes(c.fromC, c.toC, c.lagMinutes, c.windowMinutes, c.driftCPerMinute),
            std::invalid_argument);
}

}  // namespace
}  // namespace kaldra::sim
