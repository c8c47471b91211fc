/*
 * Checks, on a virtual clock, that a simulated serial port delivers a transmitter's replies at the
 * pace of a 2400 baud line. Commands go from the serial link through the port to the simulated
 * transmitter, and reply bytes become readable only as the tests advance the clock that link and
 * port share. No real time passes, so byte counts can be asserted to the microsecond. The last
 * test drives a port by itself, with a table of attached paths.
 */
#include "sim/simulated_port.h"

#include <gtest/gtest.h>

#include <vector>

#include "serial/serial_link.h"
#include "sim/line_timing.h"
#include "sim/plausible_transmitter.h"
#include "sim/transmitter_simulator.h"

namespace kaldra::sim {
namespace {

// Ten bits at 2400 baud take 4166.67 us, and the total is rounded, not each byte: three bytes give
// 12500, where three rounded bytes would give 12501.
TEST(LineTimingTest, TenBitsABaudAt2400) {
    EXPECT_EQ(lineTimeUs(1), 4167);
    EXPECT_EQ(lineTimeUs(3), 12500);
    EXPECT_EQ(lineTimeUs(128), 533333);
    EXPECT_EQ(lineTimeUs(512), 2133333);
}

class SimulatedPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(link_.openPort("/dev/ttySIM")); }

    // The two prefix bytes are each followed by 20 ms, so the letter goes out 40 ms after the call
    // begins, and the call returns pauseAfterLetterMs after that.
    void sendCommand(std::uint8_t letter, int pauseAfterLetterMs) {
        link_.sendCommandByte(0x00, 20);
        link_.sendCommandByte(0x21, 20);
        link_.sendCommandByte(letter, pauseAfterLetterMs);
    }

    // Declaration order matters: the port is built from the clock and the transmitter, and the
    // link from the port and the clock.
    VirtualClock clock_;
    TransmitterSimulator transmitter_{makePlausibleTransmitter(DEFAULT_DEVICE_TYPE, 1)};
    SimulatedPort port_{clock_, "/dev/ttySIM", transmitter_};
    SerialLink link_{port_, clock_};
};

TEST_F(SimulatedPortTest, RepliesArriveAtTheLinesPace) {
    const std::int64_t sentAt = clock_.nowUs();
    link_.sendCommandByte(0x00, 0);
    link_.sendCommandByte(0x21, 0);
    link_.sendCommandByte('T', 0);
    EXPECT_EQ(port_.bytesWaiting(), 0u);

    clock_.advanceUs(lineTimeUs(1) - 1);
    EXPECT_EQ(port_.bytesWaiting(), 0u);
    clock_.advanceUs(1);
    EXPECT_EQ(port_.bytesWaiting(), 1u);

    // Counts from sentAt, not from now, to land 1 us before the last byte is complete: 533332 us
    // after sending, 127 bytes are in.
    clock_.advanceUs(sentAt + lineTimeUs(128) - clock_.nowUs() - 1);
    EXPECT_EQ(port_.bytesWaiting(), 127u);
    clock_.advanceUs(1);
    EXPECT_EQ(port_.bytesWaiting(), 128u);
    EXPECT_EQ(port_.bytesInFlight(), 0u);
}

TEST_F(SimulatedPortTest, AReplyQueuesBehindOneStillOnTheLine) {
    sendCommand('T', 0);
    const std::int64_t identityStart = clock_.nowUs();  // the letter went out just now
    // The letter A goes out 40 ms into an identity reply that lasts 533 ms, so its 18 bytes must
    // wait and end at 533333 + 75000 us.
    sendCommand('A', 0);                                // while the identity is still going out
    auto advanceTo = [&](std::int64_t us) { clock_.advanceUs(us - clock_.nowUs()); };

    advanceTo(identityStart + lineTimeUs(128));
    EXPECT_EQ(port_.bytesWaiting(), 128u);
    advanceTo(identityStart + lineTimeUs(128) + lineTimeUs(18) - 1);
    EXPECT_EQ(port_.bytesWaiting(), 145u);
    advanceTo(identityStart + lineTimeUs(128) + lineTimeUs(18));
    EXPECT_EQ(port_.bytesWaiting(), 146u);
}

TEST_F(SimulatedPortTest, PurgingDropsWhatArrivedButNotWhatIsOnItsWay) {
    sendCommand('S', 0);
    // About 240 bytes are in after this second; the purge drops those, and the rest still arrive
    // within the next two.
    clock_.pause(1000);  // 512 bytes take 2.13 s
    const std::size_t arrived = port_.bytesWaiting();
    ASSERT_GT(arrived, 0u);
    link_.discardInput();
    EXPECT_EQ(port_.bytesWaiting(), 0u);
    clock_.pause(2000);
    EXPECT_EQ(port_.bytesWaiting(), 512u - arrived);
}

TEST_F(SimulatedPortTest, AFullExchangeReadsTheWholeReplyAfterTheFixedWait) {
    link_.discardInput();
    sendCommand('T', 1000);
    // With the 1000 ms after the letter this makes 5480 ms, far beyond the 533 ms the reply needs.
    for (int tick = 0; tick < 128; ++tick) clock_.pause(35);
    ASSERT_EQ(link_.receiveBytes(128), 1);
    EXPECT_EQ(link_.bytesRead, 128u);
    EXPECT_TRUE(std::equal(link_.receiveBuffer.begin(), link_.receiveBuffer.begin() + 128,
                           transmitter_.state().identity.bytes().begin()));
}

TEST_F(SimulatedPortTest, EveryByteWrittenIsRecordedWithItsMoment) {
    const std::int64_t start = clock_.nowUs();
    sendCommand('Z', 20);
    // Sending takes no virtual time itself, so the moments differ by the 20 ms pauses alone.
    const std::vector<SimulatedPort::WrittenByte> expected = {
        {start, 0x00}, {start + 20'000, 0x21}, {start + 40'000, 'Z'}};
    EXPECT_EQ(port_.written(), expected);
    EXPECT_EQ(transmitter_.commandCount('Z'), 1u);
}

// A reply is read in the order its bytes arrived, with the chatter between them.
TEST_F(SimulatedPortTest, BytesSentUnaskedArriveAmongTheRepliesInOrder) {
    transmitter_.faults().chatter = true;
    link_.sendCommandByte(0x00, 20);
    link_.sendCommandByte(0x21, 20);
    link_.discardInput();  // the chatter so far
    link_.sendCommandByte('T', 0);
    // Identity bytes arrive every 4.17 ms from now, chatter on every 5 ms.
    ASSERT_EQ(clock_.nowUs() % TransmitterSimulator::CHATTER_INTERVAL_US, 0);
    // In these 10 ms identity bytes land at 4.17 and 8.33 ms and chatter at 5 and 10 ms, which
    // gives the alternating order below. Asking for 10 bytes still succeeds with the four that
    // arrived.
    clock_.advanceUs(2 * TransmitterSimulator::CHATTER_INTERVAL_US);

    ASSERT_EQ(link_.receiveBytes(10), 1);
    const auto& identity = transmitter_.state().identity.bytes();
    constexpr std::uint8_t CHATTER = TransmitterSimulator::CHATTER_BYTE;
    EXPECT_EQ(std::vector<std::uint8_t>(link_.receiveBuffer.begin(),
                                        link_.receiveBuffer.begin() + link_.bytesRead),
              (std::vector<std::uint8_t>{identity[0], CHATTER, identity[1], CHATTER}));
}

TEST(SimulatedPortTableTest, OnlyAttachedPortsThatMayOpenDoOpen) {
    VirtualClock clock;
    SimulatedPort port(clock);
    // The first flag is what separates the two entries: set, it makes open fail. Refused and
    // unknown paths are both logged as open-failed.
    port.attach("/dev/ttyUSB0", {nullptr, true, false});
    port.attach("/dev/ttyUSB1", {nullptr, false, false});

    EXPECT_FALSE(port.open("/dev/ttyUSB0"));
    EXPECT_FALSE(port.open("/dev/ttyUSB9"));
    EXPECT_TRUE(port.open("/dev/ttyUSB1"));
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.openPath(), "/dev/ttyUSB1");
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.events(),
              (std::vector<std::string>{"open-failed /dev/ttyUSB0", "open-failed /dev/ttyUSB9",
                                        "open /dev/ttyUSB1", "close /dev/ttyUSB1"}));
}

}  // namespace
}  // namespace kaldra::sim
