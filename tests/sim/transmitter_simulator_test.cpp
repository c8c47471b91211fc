/*
 * Feeds single bytes with a time stamp to a simulated transmitter and checks what it answers,
 * counts and stores. A command is the frame 00 21 and a letter; 'f' and 's' then take 64 and 512
 * data bytes, which reach the memory as they arrive. Time is an argument in microseconds, so gap
 * limits, drift and pacing are tested without waiting. The fixture's simulator keeps its state
 * from one send to the next within a test; the pacing and swap tests build their own.
 */
#include "sim/transmitter_simulator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/plausible_transmitter.h"
#include "sim/transmitter_swap.h"
#include "transmitter/byte_order.h"
#include "transmitter/measurement_reply.h"

namespace kaldra::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The case of the letter matters: 'S' reads the image and 's' writes it, 'M' starts measuring and
// 'm' stops it.
Bytes framed(std::uint8_t letter) {
    return {0x00, 0x21, letter};
}

class SimulatorTest : public ::testing::Test {
protected:
    // Feeds bytes one at a time, all at the same moment; returns every answer.
    Bytes send(const Bytes& bytes, std::int64_t atUs = 0) {
        // A frame or a write left unfinished by one call goes on with the first byte of the next,
        // which the tests of cut-off frames and abandoned writes rely on.
        Bytes replies;
        for (std::uint8_t byte : bytes) {
            const Bytes reply = simulator_.receive(byte, atUs);
            replies.insert(replies.end(), reply.begin(), reply.end());
        }
        return replies;
    }

    // Must stay declared before simulator_: members are initialised in the order of their
    // declaration, and the simulator is built from this one.
    SimulatorState initial_ = makePlausibleTransmitter(DEFAULT_DEVICE_TYPE, 4711);
    TransmitterSimulator simulator_{initial_};
};

struct ReplyCase {
    const char* what;
    Bytes sent;
    std::size_t replyLength;
};

TEST_F(SimulatorTest, EveryRequestGetsAReplyOfItsLength) {
    // The cases run in turn on one simulator, so each must leave it ready for the next. The write
    // commands are left out because they would take the following cases as their data.
    const std::vector<ReplyCase> cases = {
        {"Link", framed('Z'), 0},           {"ReadIdentity", framed('T'), 128},
        {"ReadImage", framed('S'), 512},    {"StartMeasurement", framed('M'), 0},
        {"Measure", framed('A'), 18},       {"StopMeasurement", framed('m'), 0},
        {"handshake ?", {'?'}, 1},          {"handshake #", {'#'}, 1},
        {"unknown letter", framed('x'), 0}, {"stray byte", {'x'}, 0},
    };
    for (const ReplyCase& c : cases) EXPECT_EQ(send(c.sent).size(), c.replyLength) << c.what;
}

TEST_F(SimulatorTest, TheReadsAnswerWithTheStoredRecords) {
    const Bytes identity = send(framed('T'));
    EXPECT_TRUE(std::equal(identity.begin(), identity.end(), initial_.identity.bytes().begin()));
    EXPECT_EQ(le::readU16(identity.data(), 64), 13021);

    const Bytes image = send(framed('S'));
    EXPECT_TRUE(std::equal(image.begin(), image.end(), initial_.image.bytes().begin()));

    EXPECT_EQ(send({'?', '#'}), (Bytes{'$', '@'}));
}

TEST_F(SimulatorTest, ItCountsAndRecordsWhatItReceived) {
    const Bytes sent = {0x00, 0x21, 'Z', '?', 0x00, 0x21, 'T', 0x00, 0x21, 'Z', 0x00, 0x21, 'q'};
    send(sent);
    // The record holds every byte that came in, those of frames and of the unknown 'q' included.
    EXPECT_EQ(simulator_.received(), sent);
    EXPECT_EQ(simulator_.commandCount('Z'), 2u);
    EXPECT_EQ(simulator_.commandCount('T'), 1u);
    EXPECT_EQ(simulator_.commandCount('S'), 0u);
    EXPECT_EQ(simulator_.handshakeCount('?'), 1u);
    EXPECT_EQ(simulator_.unknownCommandCount(), 1u);
}

TEST_F(SimulatorTest, AFrameMayRepeatItsStartButNothingElseMakesOne) {
    // The second 00 begins the frame anew, so 21 'A' still completes it.
    EXPECT_EQ(send({0x00, 0x00, 0x21, 'A'}).size(), 18u);
    // "?" right after 00 is no frame: the Interface answers it.
    EXPECT_EQ(send({0x00, '?'}), (Bytes{'$'}));
    // Without a 00 before it, 21 begins nothing, and the 'T' is then a stray byte.
    EXPECT_EQ(send({0x21, 'T'}).size(), 0u);
}

// A frame cut off after 00 or 00 21 takes the next byte as its own while it
// comes within the frame's gap limit (a handshake swallowed as a letter);
// later, the frame is dropped and the byte taken afresh.
TEST_F(SimulatorTest, AFrameCutOffIsDroppedAfterItsGapLimit) {
    constexpr std::int64_t LIMIT = TransmitterSimulator::FRAME_GAP_LIMIT_US;
    const struct {
        Bytes cut;
        std::int64_t gapUs;
        Bytes answer;
        std::size_t unknownCommands;
    } cases[] = {
        {{0x00, 0x21}, 20'000, {}, 1},
        {{0x00, 0x21}, LIMIT, {}, 1},
        {{0x00, 0x21}, LIMIT + 1, {'$'}, 0},
        {{0x00}, LIMIT, {'$'}, 0},  // "?" after 00 makes no frame either way
        {{0x00}, LIMIT + 1, {'$'}, 0},
    };
    std::int64_t nowUs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cut.size() << " bytes, " << c.gapUs << " us");
        // The counter runs on from case to case, so only its increase belongs to this one.
        const std::size_t unknownBefore = simulator_.unknownCommandCount();
        send(c.cut, nowUs);
        nowUs += c.gapUs;
        // After 00 21, a '?' that comes exactly at the limit is still the frame's letter: no
        // answer and one unknown command. One microsecond later it is a handshake again and gets
        // '$'.
        EXPECT_EQ(send({'?'}, nowUs), c.answer);
        EXPECT_EQ(simulator_.unknownCommandCount() - unknownBefore, c.unknownCommands);
        nowUs += 1'000'000;
        // 'Z' has no reply, so the single '$' belongs to the '?' after it and shows that neither
        // byte was lost to the case before.
        EXPECT_EQ(send({0x00, 0x21, 'Z', '?'}, nowUs), (Bytes{'$'})) << "answers again";
    }
}

TEST_F(SimulatorTest, MeasuringIsSwitchedOnAndOff) {
    send(framed('M'));
    EXPECT_TRUE(simulator_.measuring());
    send(framed('m'));
    EXPECT_FALSE(simulator_.measuring());
}

TEST_F(SimulatorTest, WriteIdentityTakesItsDataEvenWhenItLooksLikeCommands) {
    int stored = 0;
    simulator_.setStoredHandler([&](const SimulatorState&) { ++stored; });
    Bytes data(64);
    // Runs from 0xC0 to 0xFF, so outside the lookalikes copied in below no data byte can be taken
    // for part of a frame or a handshake.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xC0 + i);
    // Framed reads and handshakes inside the data must be stored, not answered.
    const Bytes lookalikes = {0x00, 0x21, 'T', '?', 0x00, 0x21, 'S', '#'};
    std::copy(lookalikes.begin(), lookalikes.end(), data.begin() + 20);

    Bytes sent = framed('f');
    sent.insert(sent.end(), data.begin(), data.end());
    EXPECT_TRUE(send(sent).empty());

    const auto& identity = simulator_.state().identity.bytes();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), identity.begin()));
    // The command writes only the first 64 of the 128 identity bytes; the half that begins with
    // the device type stays as it was.
    EXPECT_TRUE(
        std::equal(identity.begin() + 64, identity.end(), initial_.identity.bytes().begin() + 64));
    EXPECT_EQ(stored, 64);  // every byte is kept as it arrives
    EXPECT_EQ(simulator_.commandCount('T'), 0u);
    EXPECT_EQ(simulator_.dataByteCount(), 64u);

    // An answer right after the last data byte shows that the write ended at exactly 64 bytes.
    const Bytes readBack = send(framed('T'));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), readBack.begin()));
}

TEST_F(SimulatorTest, WriteImageTakesAll512BytesThenAnswersAgain) {
    SimulatorState stored;
    simulator_.setStoredHandler([&](const SimulatorState& state) { stored = state; });
    Bytes image(512);
    // Repeats 00 21 'S', which outside a write would be 170 requests for the image and the start
    // of another.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0x00 : i % 3 == 1 ? 0x21 : 'S');

    Bytes sent = framed('s');
    sent.insert(sent.end(), image.begin(), image.end());
    EXPECT_TRUE(send(sent).empty());

    EXPECT_TRUE(std::equal(image.begin(), image.end(), simulator_.state().image.bytes().begin()));
    // The handler's last call must carry the finished image, not the state before the final byte.
    EXPECT_EQ(stored, simulator_.state());
    EXPECT_EQ(simulator_.completedWriteCount(), 1u);
    EXPECT_EQ(send(framed('S')), image);
}

TEST_F(SimulatorTest, AWriteThePcAbandonsEndsAfterAPauseAndKeepsWhatArrived) {
    SimulatorState stored = initial_;
    simulator_.setStoredHandler([&](const SimulatorState& state) { stored = state; });
    send(framed('s'), 0);
    // A second between the command letter and its first data byte does not end the write.
    send(Bytes(10, 0x55), 1'000'000);

    // Counted from the last data byte, one microsecond beyond the limit.
    const std::int64_t later = 1'000'000 + TransmitterSimulator::DATA_GAP_LIMIT_US + 1;
    EXPECT_EQ(send({'?'}, later), (Bytes{'$'}));
    EXPECT_EQ(simulator_.abandonedWriteCount(), 1u);
    // What arrived stays, as it would in the transmitter's memory, and the
    // stored state (a state file) has it too.
    EXPECT_EQ(simulator_.state().image.bytes()[9], 0x55);
    // Index 10 is the first byte that never came. Had the '?' been taken as data, it would be
    // stored here.
    EXPECT_EQ(simulator_.state().image.bytes()[10], initial_.image.bytes()[10]);
    EXPECT_EQ(stored, simulator_.state());
}

TEST_F(SimulatorTest, TheSensorDriftsSlowly) {
    // Each call sends a whole measuring request at the given moment and takes the signed 32-bit
    // capacitance out of the reply. The calls below go forward in time.
    auto capacitanceAt = [&](std::int64_t atUs) {
        const Bytes reply = send(framed('A'), atUs);
        return le::readI32(reply.data(), MeasurementReply::CAPACITANCE_PF);
    };
    const std::int32_t first = capacitanceAt(0);
    const std::int32_t threeSecondsLater = capacitanceAt(3'000'000);
    const std::int32_t fiveMinutesLater = capacitanceAt(300'000'000);
    EXPECT_GT(first, 10'000);
    EXPECT_LT(first, 40'000);
    // Two readings a few seconds apart must nearly agree, while five minutes must show a clear
    // change; a constant value would fail the second check, a jumpy one the first.
    EXPECT_LT(std::abs(threeSecondsLater - first), 100);
    EXPECT_GT(std::abs(fiveMinutesLater - first), 1000);
}

struct FaultCase {
    const char* fault;
    SimulatorFaults faults;
    Bytes sent;
    std::size_t replyLength;
};

// Gives the default faults with one change. It takes a plain function pointer, so the lambdas
// passed in cannot capture anything.
SimulatorFaults with(void (*set)(SimulatorFaults&)) {
    SimulatorFaults faults;
    set(faults);
    return faults;
}

TEST_F(SimulatorTest, FaultsCutOrSilenceTheReplies) {
    const auto noReply = with([](SimulatorFaults& f) { f.noReply = true; });
    // Silences the handshakes alone: the transmitter behind the Interface still sends its full
    // identity.
    const auto noInterface = with([](SimulatorFaults& f) { f.noInterface = true; });
    // An upper limit, not a fixed length: 512 and 18 bytes are cut to 5, but the one-byte
    // handshake answer stays whole.
    const auto shortReply = with([](SimulatorFaults& f) { f.shortReply = 5; });
    const std::vector<FaultCase> cases = {
        {"no-reply", noReply, {'?'}, 0},
        {"no-reply", noReply, framed('T'), 0},
        {"no-reply", noReply, framed('A'), 0},
        {"no-interface", noInterface, {'?'}, 0},
        {"no-interface", noInterface, framed('T'), 128},
        {"short-reply=5", shortReply, framed('S'), 5},
        {"short-reply=5", shortReply, framed('A'), 5},
        {"short-reply=5", shortReply, {'?'}, 1},
    };
    for (const FaultCase& c : cases) {
        // Replaces the whole set, so the fault of the case before does not carry over.
        simulator_.faults() = c.faults;
        EXPECT_EQ(send(c.sent).size(), c.replyLength) << c.fault;
    }
}

TEST_F(SimulatorTest, FaultsSpoilTheContentButNotTheStoredState) {
    // Only the answer to '#' is spoilt. The faults in this test are switched on one after another
    // and stay on.
    simulator_.faults().badHandshake = true;
    EXPECT_EQ(send({'?', '#'}), (Bytes{'$', '!'}));

    simulator_.faults().corruptReadback = true;
    const Bytes image = send(framed('S'));
    std::size_t differing = 0;
    for (std::size_t i = 0; i < image.size(); ++i)
        differing += image[i] != initial_.image.bytes()[i];
    // One byte is enough to make a comparison after a write fail, and the rest must stay true to
    // the memory.
    EXPECT_EQ(differing, 1u);

    simulator_.faults().unknownType = true;
    const Bytes identity = send(framed('T'));
    EXPECT_EQ(le::readU16(identity.data(), 64), 13026);

    // The faults change the replies on their way out, so the memory still equals the initial
    // state.
    EXPECT_EQ(simulator_.state(), initial_);
}

struct WriteGapCase {
    const char* what;
    std::int64_t latenessUs;            // how late the driver may hand bytes over
    std::vector<std::int64_t> gapsUs;   // between the data bytes, from the first
    std::size_t violations;
};

// Data bytes of a write block that come too close together are counted and
// stored inverted; a driver's lateness is forgiven only where the gaps can
// still have been kept.
TEST(TransmitterPacingTest, WriteBytesCloserThanTheMinimumGapAreViolations) {
    // The minimum gap is 20 ms. With 50 ms of lateness, bytes arriving at 0, 40, 40 and 60 ms can
    // have left at 0, 20, 40 and 60, so none is a violation. Four arriving together at 0 can have
    // left at -50, -30 and -10 ms at the earliest, but the fourth only at +10, after its arrival:
    // one violation.
    const std::vector<WriteGapCase> cases = {
        {"every gap kept", 0, {20'000, 20'000, 25'000}, 0},
        {"one gap short", 0, {20'000, 19'999, 20'000}, 1},
        {"sent back to back", 0, {0, 0, 0}, 3},
        {"two bunched by a late driver", 50'000, {40'000, 0, 20'000}, 0},
        {"too many bunched for the lateness", 50'000, {0, 0, 0}, 1},
    };
    for (const WriteGapCase& c : cases) {
        // A new simulator for each case starts the violation count and the image afresh.
        TransmitterSimulator simulator(makePlausibleTransmitter(DEFAULT_DEVICE_TYPE, 4711), {},
                                       {0, 0, 20});
        simulator.setArrivalLatenessUs(c.latenessUs);
        std::int64_t nowUs = 0;
        for (std::uint8_t byte : framed('s')) simulator.receive(byte, nowUs);
        // A second's pause before the first data byte keeps that gap out of the count, leaving the
        // three gaps of the case.
        nowUs += 1'000'000;
        const Bytes data = {0x11, 0x22, 0x33, 0x44};
        simulator.receive(data[0], nowUs);
        for (std::size_t i = 1; i < data.size(); ++i) {
            nowUs += c.gapsUs[i - 1];
            simulator.receive(data[i], nowUs);
        }
        EXPECT_EQ(simulator.pacingViolationCount(), c.violations) << c.what;
        // An inverted byte always differs from the one sent, 0x22 becoming 0xDD, so the differing
        // bytes must be as many as the violations.
        std::size_t corrupted = 0;
        for (std::size_t i = 0; i < data.size(); ++i)
            corrupted += simulator.state().image.bytes()[i] != data[i] ? 1 : 0;
        EXPECT_EQ(corrupted, c.violations) << c.what;
    }
}

TEST(TransmitterPacingTest, OnlyTheTransmittersRepliesArePaced) {
    TransmitterSimulator simulator(makePlausibleTransmitter(DEFAULT_DEVICE_TYPE, 4711), {},
                                   {35, 1200, 0});
    simulator.receive('?', 0);
    // The Interface answers '?' itself, so the pacing is zero although the transmitter has one
    // set.
    EXPECT_EQ(simulator.replyPacing().byteUs, 0);
    EXPECT_EQ(simulator.replyPacing().delayUs, 0);
    for (std::uint8_t byte : framed('A')) simulator.receive(byte, 0);
    // The settings are in milliseconds and the reply pacing in microseconds: 35 becomes 35'000 and
    // 1200 becomes 1'200'000.
    EXPECT_EQ(simulator.replyPacing().byteUs, 35'000);
    EXPECT_EQ(simulator.replyPacing().delayUs, 1'200'000);
}

// Each transmitter answers from its own memory while it is plugged in, and
// one plugged in again has forgotten what it was receiving when unplugged.
TEST(TransmitterSwapTest, ThePluggedInTransmitterAnswersAndForgetsWhatASwapCutOff) {
    TransmitterSimulator first(makePlausibleTransmitter(DEFAULT_DEVICE_TYPE, 1));
    TransmitterSimulator second(makePlausibleTransmitter(DEFAULT_DEVICE_TYPE, 2));
    TransmitterSwap swap(first, second);
    // Every byte comes at time 0, so no gap limit can run out and whatever is forgotten was
    // forgotten through the swap.
    const auto send = [&](const Bytes& bytes) {
        Bytes replies;
        for (std::uint8_t byte : bytes) {
            const Bytes reply = swap.receive(byte, 0);
            replies.insert(replies.end(), reply.begin(), reply.end());
        }
        return replies;
    };
    const auto serialNumber = [&] {
        const Bytes identity = send(framed('T'));
        // The second argument of makePlausibleTransmitter comes back as the serial number at
        // offset 66. A reply of another length gives -1 instead of a read past its end.
        return identity.size() == IdentityRecord::SIZE ? le::readI32(identity.data(), 66) : -1;
    };

    EXPECT_EQ(serialNumber(), 1);
    send({0x00, 0x21, 'M', 0x00, 0x21});  // measuring, and a frame begun
    swap.swap();
    EXPECT_EQ(serialNumber(), 2);
    Bytes write = framed('f');
    write.resize(3 + 10, 0x5A);  // ten identity bytes, then unplugged
    send(write);
    swap.swap();

    // Would complete the 00 21 sent before the first swap, had that frame been kept.
    EXPECT_TRUE(send({'T'}).empty());
    EXPECT_FALSE(first.measuring());
    EXPECT_EQ(serialNumber(), 1);
    // The ten bytes went to the second transmitter alone.
    EXPECT_EQ(first.state(), makePlausibleTransmitter(DEFAULT_DEVICE_TYPE, 1));
    swap.swap();
    EXPECT_EQ(second.abandonedWriteCount(), 1u);
    // The last of the ten bytes that arrived. They end well before offset 66, so the serial number
    // read next is still 2.
    EXPECT_EQ(second.state().identity.bytes()[9], 0x5A);
    EXPECT_EQ(serialNumber(), 2);
}

}  // namespace
}  // namespace kaldra::sim
