/*
 * Feeds made-up dew points and capacitances, a second apart, to the stability rule and checks when
 * it holds and when a plateau may be taken. StabilityTracker judges the drifts of two TrendSeries
 * over a window, PlateauWatcher tells a new plateau from one already captured, and PlateauCapture
 * is asked for the whole decision. The samples of a moment must be added before update or reassess
 * is called for it. After a capture, captured() must be told, or the same plateau would count
 * again.
 */
#include "reference/stability.h"

#include <gtest/gtest.h>

#include "reference/plateau_capture.h"

namespace kaldra {
namespace {

// Times are in microseconds throughout, drifts are per minute.
constexpr std::int64_t SECOND = 1'000'000;
constexpr std::int64_t MINUTE = 60 * SECOND;

// A chamber and a transmitter sampled once a second: the dew point and the
// capacitance given as functions of the time in minutes.
class StabilityTest : public ::testing::Test {
protected:
    // Window in minutes, dew point limit in °C a minute, capacitance limit in % a minute. Declared
    // before the tracker, which is built from it.
    StabilitySettings settings{3.0, 0.05, 0.1};
    StabilityTracker tracker{settings};
    TrendSeries reference;
    TrendSeries capacitance;
    std::int64_t nowUs = 0;

    // Samples up to and including endUs. Afterwards nowUs is the last moment sampled, so a test
    // that runs on must first add a second, or that moment would be sampled twice. The functions
    // get the time since the start of the test, not since this call.
    template <typename DewPoint, typename Capacitance>
    const StabilityState& runUntil(std::int64_t endUs, DewPoint dewPoint, Capacitance pf) {
        for (; nowUs <= endUs; nowUs += SECOND) {
            const double minutes = static_cast<double>(nowUs) / MINUTE;
            reference.add(nowUs, dewPoint(minutes));
            capacitance.add(nowUs, pf(minutes));
            tracker.update(reference, capacitance, nowUs);
        }
        // The loop ends one step beyond the last sample; this takes the step back.
        nowUs -= SECOND;
        return tracker.state();
    }
};

const auto FLAT_DEW_POINT = [](double) { return -40.0; };
const auto FLAT_CAPACITANCE = [](double) { return 10000.0; };

TEST_F(StabilityTest, NotBeforeTheWindowIsCovered) {
    // Samples from 0 to 179 s span one second less than the window of 180 s.
    const StabilityState& state = runUntil(3 * MINUTE - SECOND, FLAT_DEW_POINT, FLAT_CAPACITANCE);
    EXPECT_FALSE(state.covered);
    EXPECT_FALSE(state.stable);
    EXPECT_EQ(stabilityText(state), "Settling: collecting readings");
    // From 179 to 180 s: a single further sample completes the window.
    nowUs += SECOND;
    EXPECT_TRUE(runUntil(3 * MINUTE, FLAT_DEW_POINT, FLAT_CAPACITANCE).stable);
}

TEST_F(StabilityTest, StableForCountsFromWhenTheRuleFirstHeld) {
    // The window is first covered at 3:00, and 6:07 less 3:00 gives the 3:07 of the text.
    runUntil(6 * MINUTE + 7 * SECOND, FLAT_DEW_POINT, FLAT_CAPACITANCE);
    EXPECT_EQ(tracker.state().stableSinceUs, 3 * MINUTE);
    EXPECT_EQ(stabilityText(tracker.state()), "Stable for 3:07");
}

TEST_F(StabilityTest, ReferenceDriftAboveItsLimitIsSettling) {
    const StabilityState& state = runUntil(
        4 * MINUTE, [](double m) { return -40.0 - 0.21 * m; }, FLAT_CAPACITANCE);
    EXPECT_TRUE(state.covered);
    EXPECT_FALSE(state.stable);
    // The state keeps the sign of a falling dew point; the limit and the text go by its size.
    EXPECT_NEAR(*state.dewPointDrift, -0.21, 1e-9);
    EXPECT_EQ(stabilityText(state), "Settling: 0.21 °C/min");
}

TEST_F(StabilityTest, CapacitanceDriftIsRelativeToItsMean) {
    // 35 pF a minute on 10000 pF: 0.35 % a minute.
    const StabilityState& state =
        runUntil(4 * MINUTE, FLAT_DEW_POINT, [](double m) { return 10000.0 + 35.0 * m; });
    EXPECT_FALSE(state.stable);
    EXPECT_TRUE(state.dewPointSettled);
    // At 4 minutes the window runs from 1 to 4, so the mean is the value at 2.5 minutes, 10087.5
    // pF. 35 of that is 0.347 %, shown as 0.35. With the dew point settled, the text names the
    // capacitance drift.
    EXPECT_NEAR(*state.capacitanceDrift, 35.0 / (10000.0 + 35.0 * 2.5) * 100, 1e-6);
    EXPECT_EQ(stabilityText(state), "Settling: 0.35 %/min");
}

TEST_F(StabilityTest, DriftsJustWithinTheirLimitsAreStable) {
    // 0.049 is just under 0.05, and 9 pF of a mean of 9977.5 pF is 0.0902 %, just under 0.1. One
    // rises and the other falls, so both directions are tried.
    const StabilityState& state = runUntil(
        4 * MINUTE, [](double m) { return -40.0 + 0.049 * m; },
        [](double m) { return 10000.0 - 9.0 * m; });
    EXPECT_TRUE(state.stable);
}

TEST_F(StabilityTest, ASettlingSpellRestartsTheStableTime) {
    runUntil(5 * MINUTE, FLAT_DEW_POINT, FLAT_CAPACITANCE);
    nowUs += SECOND;
    // The chamber steps by a degree: the window sees a drift until it has
    // left the step behind.
    runUntil(
        6 * MINUTE, [](double) { return -39.0; }, FLAT_CAPACITANCE);
    // The window from 3:00 to 6:00 still holds the step made at 5:01.
    EXPECT_FALSE(tracker.state().stable);
    EXPECT_FALSE(tracker.state().stableSinceUs);
    nowUs += SECOND;
    runUntil(
        9 * MINUTE, [](double) { return -39.0; }, FLAT_CAPACITANCE);
    EXPECT_TRUE(tracker.state().stable);
    // From 8:01 on the window holds only the new level. The bound is wide on purpose of the check:
    // the time must have started anew and not go back to the 3:00 of the first spell.
    EXPECT_GE(*tracker.state().stableSinceUs, 6 * MINUTE);
}

TEST_F(StabilityTest, AStoppedSeriesCoversNoWindow) {
    runUntil(4 * MINUTE, FLAT_DEW_POINT, FLAT_CAPACITANCE);
    // The reference stops; the transmitter goes on.
    for (int s = 1; s <= 11; ++s) {
        // nowUs stays at the last dew point, so s is also the age of that reading.
        capacitance.add(nowUs + s * SECOND, 10000.0);
        tracker.update(reference, capacitance, nowUs + s * SECOND);
    }
    // At 4:11 the newest dew point is 11 s old. The flat line would still show no drift, so it is
    // the missing cover that must end the stable state.
    EXPECT_FALSE(tracker.state().covered);
    EXPECT_FALSE(tracker.state().stable);
}

TEST(DriftText, TwoDecimalsWithAPointAndNoSign) {
    // The size is rounded, not cut off: 0.216 gives 0.22.
    EXPECT_EQ(driftText(0.214), "0.21");
    EXPECT_EQ(driftText(-0.216), "0.22");
    EXPECT_EQ(driftText(12.0), "12.00");
}

TEST(CapturePlateau, MeansAndSpreadsOverTheWindow) {
    TrendSeries reference;
    TrendSeries capacitance;
    for (int s = 0; s <= 240; ++s) {
        // Before the window a different level, which must not count.
        reference.add(s * SECOND, s < 60 ? -30.0 : (s % 2 ? -40.1 : -39.9));
        capacitance.add(s * SECOND, s < 60 ? 9000.0 : 10000.0 + (s % 2 ? 2 : -2));
    }
    const PlateauReading reading = capturePlateau(reference, capacitance, 3.0, 240 * SECOND);
    // 240 s less three minutes. Both ends count, so there are 181 samples, and the one at 60 s
    // already has the new level.
    EXPECT_EQ(reading.fromUs, 60 * SECOND);
    EXPECT_EQ(reading.dewPoint.count, 181u);
    // The window holds 91 even and 90 odd seconds, so the mean is not quite -40; the tolerance
    // covers this.
    EXPECT_NEAR(reading.dewPoint.mean, -40.0, 0.01);
    EXPECT_NEAR(reading.dewPoint.standardDeviation, 0.1, 0.001);
    EXPECT_NEAR(reading.capacitance.mean, 10000.0, 0.1);
    EXPECT_NEAR(reading.capacitance.standardDeviation, 2.0, 0.01);
}

TEST(PlateauWatcher, ANewPlateauOnlyAfterLeavingTheLastOne) {
    // Only the stable flag is set; the settling state is a default one, with the flag false.
    StabilityState stable;
    stable.stable = true;
    const StabilityState settling;
    PlateauWatcher watcher;
    watcher.observe(-40.0);
    EXPECT_FALSE(watcher.isNewPlateau(settling));
    EXPECT_TRUE(watcher.isNewPlateau(stable));  // the first plateau always counts
    watcher.captured(-40.0);
    EXPECT_FALSE(watcher.isNewPlateau(stable));
    watcher.observe(-39.0);  // exactly 1 degree away: not yet gone
    EXPECT_FALSE(watcher.isNewPlateau(stable));
    // 1.1 degrees away. That the plateau was left is remembered from here, although the chamber is
    // still settling.
    watcher.observe(-38.9);
    EXPECT_FALSE(watcher.isNewPlateau(settling));
    // Back where it was, having left: a new plateau (a repeat point).
    watcher.observe(-40.0);
    EXPECT_TRUE(watcher.isNewPlateau(stable));
    watcher.captured(-40.0);
    EXPECT_FALSE(watcher.isNewPlateau(stable));
}

// The one rule by which the window, the station and kaldra-cli take a
// plateau: a chamber held steady at -39.5 °C for four minutes, the rule
// asked with each kind of target.
TEST(PlateauCapture, TakesANewStablePlateauAtTheTargetStatedOrAny) {
    struct Case {
        const char* what;
        std::optional<double> targetC;
        bool taken;
    };
    // The mean is -39.5, so the targets lie 0.5, 1.0 and 1.1 degrees away. -39.5 and -38.5 are
    // exact in binary, which keeps rounding out of the edge case.
    const Case cases[] = {
        {"no target: the next stable plateau", std::nullopt, true},
        {"the window's mean within a degree of the target", -40.0, true},
        {"exactly a degree away still counts", -38.5, true},
        {"more than a degree away", -38.4, false},
    };
    for (const Case& c : cases) {
        // Built anew for each case, because captured() below changes what later questions get.
        PlateauCapture plateaus(StabilitySettings{3.0, 0.05, 0.1});
        for (std::int64_t nowUs = 0; nowUs <= 4 * MINUTE; nowUs += SECOND) {
            plateaus.addDewPoint(nowUs, -39.5);
            plateaus.addCapacitance(nowUs, 10000.0);
            plateaus.reassess(nowUs);
        }
        EXPECT_EQ(plateaus.plateauReached(c.targetC), c.taken) << c.what;
        // The chamber has not moved since, so the plateau just captured must be refused although
        // it is still stable.
        plateaus.captured(-39.5);
        EXPECT_FALSE(plateaus.plateauReached(c.targetC)) << c.what << ": taken twice";
    }
}

// At the station every place must have settled: one transmitter still
// drifting holds the plateau back, and is the one whose state is shown.
TEST(PlateauCapture, AtTheStationEveryTransmitterMustHaveSettled) {
    // Three transmitters, numbered 0 to 2 in the calls below.
    PlateauCapture plateaus(StabilitySettings{3.0, 0.05, 0.1}, 3);
    for (std::int64_t nowUs = 0; nowUs <= 4 * MINUTE; nowUs += SECOND) {
        const double minutes = static_cast<double>(nowUs) / MINUTE;
        plateaus.addDewPoint(nowUs, -20.0);
        plateaus.addCapacitance(nowUs, 5000.0, 0);
        // 50 pF a minute on a window mean of 5125 pF is about 0.98 % a minute, far over the limit
        // of 0.1.
        plateaus.addCapacitance(nowUs, 5000.0 * (1 + 0.01 * minutes), 1);  // 1 %/min
        plateaus.addCapacitance(nowUs, 6000.0, 2);
        plateaus.reassess(nowUs);
    }
    EXPECT_TRUE(plateaus.stability(0).stable);
    EXPECT_FALSE(plateaus.stability(1).stable);
    EXPECT_FALSE(plateaus.stability().stable);
    // rfind from position 0 finds the text only at the very start, so this tests a prefix.
    EXPECT_EQ(stabilityText(plateaus.stability()).rfind("Settling: ", 0), 0u);
    EXPECT_FALSE(plateaus.plateauReached());
    // The means of a settled place can be read even while another holds the plateau back.
    EXPECT_NEAR(plateaus.plateau(4 * MINUTE, 2).capacitance.mean, 6000.0, 0.01);
}

TEST(PlateauCapture, ACapacitanceStartedAfreshIsNotStableAtOnce) {
    PlateauCapture plateaus(StabilitySettings{3.0, 0.05, 0.1});
    std::int64_t nowUs = 0;
    for (; nowUs <= 4 * MINUTE; nowUs += SECOND) {
        plateaus.addDewPoint(nowUs, -20.0);
        plateaus.addCapacitance(nowUs, 5000.0);
        plateaus.reassess(nowUs);
    }
    // Fatal, because the last check proves nothing unless the plateau was reached before the
    // clearing.
    ASSERT_TRUE(plateaus.plateauReached());
    plateaus.clearCapacitances();
    // The loop left nowUs one second past its last sample. The dew points keep their history, so
    // only the single new capacitance fails to cover the window.
    plateaus.addCapacitance(nowUs, 5000.0);
    plateaus.reassess(nowUs);
    EXPECT_FALSE(plateaus.plateauReached());
}

}  // namespace
}  // namespace kaldra
