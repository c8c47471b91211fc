#include "sim/chamber_readings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/plausible_transmitter.h"
#include "sim/transmitter_simulator.h"
#include "transmitter/byte_order.h"
#include "transmitter/measurement_reply.h"

namespace kaldra::sim {
namespace {

constexpr std::int64_t US_PER_MINUTE = 60'000'000;

// The dew point the transmitter's stored calibration makes of a
// capacitance: the segment whose upper bound is the first at or above it.
double storedCalibrationReads(const CalibrationImage& image, std::int32_t capacitancePf) {
    const float x = static_cast<float>(capacitancePf) / 1000.0f;
    int s = 0;
    while (s + 1 < image.segmentCount() && x > image.segment(s).bound) ++s;
    const SegmentRecord segment = image.segment(s);
    return segment.a * x * x + segment.b * x + segment.c;
}

const Chamber PLATEAUS{ChamberSchedule{{{-40, 10}, {-20, 10}, {0, 10}, {20, 10}}}};

TEST(ChamberReadingsTest, TheTimeScaleRunsTheChamberFaster) {
    const ChamberReadings readings(PLATEAUS, {.timeScale = 60});
    EXPECT_DOUBLE_EQ(readings.simulatedMinutes(US_PER_MINUTE), 60);
    EXPECT_DOUBLE_EQ(readings.simulatedMinutes(US_PER_MINUTE / 60), 1);
    // 11 simulated minutes: one minute into the step to -20 degC.
    EXPECT_DOUBLE_EQ(readings.dewPointC(11 * US_PER_MINUTE / 60), PLATEAUS.dewPointAt(11));
}

TEST(ChamberReadingsTest, TheCapacitanceRisesWithTheChambersDewPoint) {
    const ChamberReadings readings(PLATEAUS);
    // On a plateau, twice on the way up from it, and on the next three.
    const double minutes[] = {5, 11, 13, 19.5, 25, 35};
    for (std::size_t i = 1; i < std::size(minutes); ++i) {
        const auto capacitanceAt = [&](double minute) {
            return readings.transmitterCapacitancePf(
                static_cast<std::int64_t>(minute * US_PER_MINUTE));
        };
        EXPECT_GT(capacitanceAt(minutes[i]), capacitanceAt(minutes[i - 1])) << minutes[i];
    }
}

struct BiasCase {
    double biasC;
    double chamberC;
};

// Positive bias: the aged sensor makes the stored calibration read high.
TEST(ChamberReadingsTest, TheStoredCalibrationReadsTheChamberOffByTheBias) {
    const CalibrationImage factory = makePlausibleTransmitter(DEFAULT_DEVICE_TYPE, 1).image;
    const std::vector<BiasCase> cases = {
        {0.8, -40}, {0.8, -20}, {0.8, 0}, {0.8, 20}, {-0.5, -20}, {0.0, 0},
    };
    for (const BiasCase& c : cases) {
        const ChamberReadings readings(heldChamber(c.chamberC), {.transmitterBiasC = c.biasC});
        const double read = storedCalibrationReads(factory, readings.transmitterCapacitancePf(0));
        // The factory fit (extrapolated above 20 degC) and the noise leave
        // a few hundredths.
        EXPECT_NEAR(read, c.chamberC + c.biasC, 0.1) << c.biasC << " at " << c.chamberC;
    }
}

struct SensorCase {
    double biasC;
    double spreadPercent;
    double chamberC;
};

// Each transmitter of a station has its own bias and sensor spread; the
// factory calibrated each sensor as it was, so its stored calibration reads
// only the bias off.
TEST(ChamberReadingsTest, EachTransmittersCalibrationReadsOffByItsOwnBias) {
    const std::vector<SensorCase> cases = {
        {0.8, 0, -40}, {0.8, 3, -40}, {-0.5, -4, -20}, {1.5, 2.5, 0}, {0.0, -10, 10},
    };
    for (const SensorCase& c : cases) {
        const ChamberReadings readings(heldChamber(c.chamberC), {.transmitterBiasC = 3.0});
        const TransmitterSensor sensor{c.biasC, c.spreadPercent, 2};
        const CalibrationImage factory =
            makePlausibleTransmitter(DEFAULT_DEVICE_TYPE, 1, c.spreadPercent).image;
        const double read =
            storedCalibrationReads(factory, readings.transmitterCapacitancePf(sensor, 0));
        EXPECT_NEAR(read, c.chamberC + c.biasC, 0.1)
            << c.biasC << " " << c.spreadPercent << " at " << c.chamberC;
    }
}

// The spread scales the capacitance at every dew point, so a calibration
// made for the nominal sensor reads such a transmitter wrong by degrees: a
// re-calibration must absorb it.
TEST(ChamberReadingsTest, TheSpreadScalesTheSensorsCapacitance) {
    const ChamberReadings readings(heldChamber(-20));
    const CalibrationImage nominal = makePlausibleTransmitter(DEFAULT_DEVICE_TYPE, 1).image;
    for (const double spreadPercent : {-5.0, 3.0}) {
        const std::int32_t spread =
            readings.transmitterCapacitancePf({.spreadPercent = spreadPercent}, 0);
        const std::int32_t plain = readings.transmitterCapacitancePf({}, 0);
        EXPECT_NEAR(spread / static_cast<double>(plain), 1 + spreadPercent / 100, 1e-4);
        EXPECT_GT(std::fabs(storedCalibrationReads(nominal, spread) - (-20 + 0.8)), 1.0);
    }
}

// Place 0 is the single transmitter of old, noise and all; every other
// place has noise of its own under the same seed.
TEST(ChamberReadingsTest, EachPlaceInTheStationHasNoiseOfItsOwn) {
    const ChamberReadings readings(heldChamber(0), {.transmitterBiasC = 0.3});
    const double slopePfPerC = sensorCapacitancePf(0.5) - sensorCapacitancePf(-0.5);
    int differing = 0;
    for (std::int64_t us = 0; us < 200'000'000; us += 1'000'000) {
        const auto at = [&](std::size_t position) {
            return readings.transmitterCapacitancePf({.biasC = 0.3, .position = position}, us);
        };
        EXPECT_EQ(at(0), readings.transmitterCapacitancePf(us));
        if (at(1) != at(2) && at(1) != at(0)) ++differing;
        // Each still reads the same chamber, within a few standard deviations.
        for (std::size_t position : {1u, 2u})
            EXPECT_NEAR(at(position), sensorCapacitancePf(0.3),
                        6 * TRANSMITTER_NOISE_C * slopePfPerC);
    }
    EXPECT_GT(differing, 150);
}

TEST(ChamberReadingsTest, ASetPointGivenAtRunTimeTakesEffectAtItsSimulatedMinute) {
    ChamberReadings readings(heldChamber(IDLE_CHAMBER_DEW_POINT_C, 1.0), {.timeScale = 60});
    // One real second is one simulated minute.
    readings.changeSetPoint(3'000'000, -30);
    EXPECT_DOUBLE_EQ(readings.setPointC(2'999'999), IDLE_CHAMBER_DEW_POINT_C);
    EXPECT_DOUBLE_EQ(readings.setPointC(3'000'000), -30);
    EXPECT_DOUBLE_EQ(readings.dewPointC(3'000'000), IDLE_CHAMBER_DEW_POINT_C);
    EXPECT_NEAR(readings.dewPointC(4'000'000), -30 + 40 * std::exp(-1.0), 1e-12);
    EXPECT_LT(readings.transmitterCapacitancePf(10'000'000),
              readings.transmitterCapacitancePf(3'000'000));
}

struct Spread {
    double mean = 0;
    double deviation = 0;
};

template <typename Sample>
Spread spreadOf(int count, Sample sample) {
    std::vector<double> values;
    for (int i = 0; i < count; ++i) values.push_back(sample(std::int64_t{i} * 1'000'003));
    Spread spread;
    for (double v : values) spread.mean += v / count;
    for (double v : values) spread.deviation += (v - spread.mean) * (v - spread.mean) / (count - 1);
    spread.deviation = std::sqrt(spread.deviation);
    return spread;
}

TEST(ChamberReadingsTest, TheInstrumentsReadWithTheirNoise) {
    const ChamberReadings readings(heldChamber(-20));
    const Spread reference =
        spreadOf(4000, [&](std::int64_t us) { return readings.referenceDewPointC(us); });
    EXPECT_NEAR(reference.mean, -20, 0.002);
    EXPECT_NEAR(reference.deviation, REFERENCE_NOISE_C, 0.002);

    const double slopePfPerC = sensorCapacitancePf(-19.5) - sensorCapacitancePf(-20.5);
    const Spread transmitter = spreadOf(
        4000, [&](std::int64_t us) { return readings.transmitterCapacitancePf(us) / slopePfPerC; });
    // Whole picofarads add a little to the spread of a hundredth of a degree.
    EXPECT_GT(transmitter.deviation, 0.5 * TRANSMITTER_NOISE_C);
    EXPECT_LT(transmitter.deviation, 2.0 * TRANSMITTER_NOISE_C);
}

TEST(ChamberReadingsTest, TheSameSeedGivesTheSameNoiseAnotherSeedOther) {
    const ChamberReadings first(heldChamber(0), {.seed = 11});
    const ChamberReadings again(heldChamber(0), {.seed = 11});
    const ChamberReadings other(heldChamber(0), {.seed = 12});
    int differing = 0;
    for (std::int64_t us = 0; us < 10'000'000; us += 1'000'000) {
        EXPECT_EQ(first.referenceDewPointC(us), again.referenceDewPointC(us));
        EXPECT_EQ(first.transmitterCapacitancePf(us), again.transmitterCapacitancePf(us));
        if (first.referenceDewPointC(us) != other.referenceDewPointC(us)) ++differing;
    }
    EXPECT_EQ(differing, 10);
}

// In the chamber the measurement reply carries the chamber's capacitance;
// without one, the sensor keeps drifting as before.
TEST(ChamberReadingsTest, AMeasurementReplyCarriesTheSensorInTheChamber) {
    const ChamberReadings readings(PLATEAUS);
    TransmitterSimulator simulator(makePlausibleTransmitter(DEFAULT_DEVICE_TYPE, 1));
    // 00 21 A: Measure.
    const auto measured = [&](std::int64_t atUs) {
        std::vector<std::uint8_t> reply;
        for (std::uint8_t byte : {0x00, 0x21, 0x41}) reply = simulator.receive(byte, atUs);
        return le::readI32(reply.data(), MeasurementReply::CAPACITANCE_PF);
    };
    const std::int64_t at = 25 * US_PER_MINUTE;
    EXPECT_EQ(measured(at), TransmitterSimulator::capacitanceAtPf(at));
    simulator.setSensor(
        [&](std::int64_t nowUs) { return readings.transmitterCapacitancePf(nowUs); });
    EXPECT_EQ(measured(at), readings.transmitterCapacitancePf(at));
}

}  // namespace
}  // namespace kaldra::sim
