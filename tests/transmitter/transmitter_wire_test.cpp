// The exchanges with the transmitter against the simulated transmitter in
// virtual time: the bytes on the wire, the pauses after them, and which
// replies are taken. A 40-second calibration write runs in milliseconds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "serial/interface_search.h"
#include "serial/port_entry.h"
#include "serial/serial_link.h"
#include "sim/line_peer.h"
#include "sim/line_timing.h"
#include "sim/plausible_transmitter.h"
#include "sim/simulated_port.h"
#include "sim/transmitter_simulator.h"
#include "sim/virtual_clock.h"
#include "transmitter/transmitter_command.h"
#include "transmitter/transmitter_operations.h"

namespace kaldra {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Pauses = std::vector<int>;

constexpr const char* PORT = "/dev/ttyUSB0";
constexpr std::int32_t SERIAL_NUMBER = 2104711;

// What an exchange reports to the window: its texts in order, and the steps
// of the progress bar counted from each reset.
class RecordingObserver : public ExchangeObserver {
public:
    void showLinkText(const std::string& text) override { texts.push_back("link: " + text); }
    void showStatusText(const std::string& text) override { texts.push_back("status: " + text); }
    void resetProgress() override { steps.push_back(0); }
    void stepProgress() override {
        if (steps.empty()) steps.push_back(0);
        ++steps.back();
    }

    std::vector<std::string> texts;
    std::vector<int> steps;
};

// A transmitter on a simulated port, and the program's link to it. The bench
// sits between the two so a test can spoil the identity the device sends.
class Bench : public sim::LinePeer {
public:
    explicit Bench(std::uint16_t deviceType = sim::DEFAULT_DEVICE_TYPE)
        : simulator(sim::makePlausibleTransmitter(deviceType, SERIAL_NUMBER)) {
        EXPECT_TRUE(link.openPort(PORT));
        mark();
    }

    std::vector<std::uint8_t> receive(std::uint8_t byte, std::int64_t nowUs) override {
        if (beforeEachByte) beforeEachByte();
        std::vector<std::uint8_t> reply = simulator.receive(byte, nowUs);
        if (spoilIdentityReply && reply.size() == IdentityRecord::SIZE) spoilIdentityReply(reply);
        return reply;
    }
    sim::ReplyPacing replyPacing() const override { return simulator.replyPacing(); }
    std::optional<sim::UnpromptedByte> unpromptedAfter(std::int64_t afterUs) const override {
        return simulator.unpromptedAfter(afterUs);
    }

    // From here on, sent() and pauses() tell only what follows.
    void mark() {
        clock.clearPauses();
        sentMark = port.written().size();
    }
    Bytes sent() const {
        const Bytes all = port.writtenValues();
        return {all.begin() + static_cast<long>(sentMark), all.end()};
    }
    const Pauses& pauses() const { return clock.pauses(); }

    // An answer nobody asked for, already waiting when the next request goes out.
    void leaveStrayByteWaiting() {
        link.sendBuffer[0] = '?';
        link.sendBlock(1);
        clock.advanceUs(50'000);
        ASSERT_GT(port.bytesWaiting(), 0u);
        mark();
    }

    sim::VirtualClock clock;
    sim::TransmitterSimulator simulator;
    sim::SimulatedPort port{clock, devicePathFor(PORT), *this};
    SerialLink link{port, clock};
    RecordingObserver observer;
    std::function<void(Bytes&)> spoilIdentityReply;
    // Runs as each byte reaches the transmitter, before it is taken in.
    std::function<void()> beforeEachByte;

private:
    std::size_t sentMark = 0;
};

Bytes frame(std::uint8_t letter) {
    return {0x00, 0x21, letter};
}

Bytes operator+(Bytes left, const Bytes& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

Pauses operator+(Pauses left, const Pauses& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

Pauses framePauses(int afterLetterMs) {
    return {20, 20, afterLetterMs};
}
// A reading command's letter is followed by the wait for its reply, not by a pause.
const Pauses READING_FRAME_PAUSES = {20, 20};
Pauses repeated(int pauseMs, std::size_t count) {
    return Pauses(count, pauseMs);
}

template <std::size_t N>
Bytes firstBytes(const std::array<std::uint8_t, N>& bytes, std::size_t count) {
    return {bytes.begin(), bytes.begin() + static_cast<long>(count)};
}

IdentityRecord patternIdentity(std::uint8_t value, std::uint16_t deviceType) {
    IdentityRecord record;
    record.bytes().fill(value);
    record.setDeviceType(deviceType);
    return record;
}

CalibrationImage patternImage(std::uint8_t value) {
    CalibrationImage image;
    image.bytes().fill(value);
    return image;
}

// --- command framing -------------------------------------------------------

struct CommandCase {
    TransmitterCommand command;
    std::uint8_t letter;
    int pauseAfterLetterMs;
};

TEST(TransmitterWire, EveryCommandIsFramedWithItsLetterAndPauses) {
    const std::vector<CommandCase> cases = {
        {TransmitterCommand::Link, 'Z', 20},
        {TransmitterCommand::ReadIdentity, 'T', 0},
        {TransmitterCommand::ReadImage, 'S', 0},
        {TransmitterCommand::WriteIdentity, 'f', 1000},
        {TransmitterCommand::WriteImage, 's', 1000},
        {TransmitterCommand::StartMeasurement, 'M', 20},
        {TransmitterCommand::Measure, 'A', 0},
        {TransmitterCommand::StopMeasurement, 'm', 20},
    };
    for (const CommandCase& c : cases) {
        Bench bench;
        bench.clock.advanceUs(1'000'000);  // the line has been quiet long enough for a write
        sendCommand(bench.link, c.command);
        EXPECT_EQ(bench.sent(), frame(c.letter)) << c.letter;
        EXPECT_EQ(bench.pauses(), c.pauseAfterLetterMs == 0 ? READING_FRAME_PAUSES
                                                           : framePauses(c.pauseAfterLetterMs))
            << c.letter;
        EXPECT_EQ(bench.simulator.commandCount(c.letter), 1u) << c.letter;
    }
}

// --- link ------------------------------------------------------------------

TEST(TransmitterWire, LinkWakesTheTransmitterAndReadsItsIdentity) {
    Bench bench;
    bench.leaveStrayByteWaiting();
    IdentityRecord identity;

    EXPECT_EQ(linkTransmitter(bench.link, identity, bench.observer), LinkResult::Linked);

    EXPECT_EQ(bench.sent(), frame('Z') + frame('T'));
    EXPECT_EQ(bench.pauses(), framePauses(20) + READING_FRAME_PAUSES);
    EXPECT_EQ(identity, bench.simulator.state().identity);
    EXPECT_EQ(bench.observer.texts, (std::vector<std::string>{"link: Linking transmitter ...",
                                                              "status: Loading data ..."}));
    EXPECT_EQ(bench.observer.steps, (std::vector<int>{25}));
}

// A command cut off after its two frame bytes (its program killed, its port
// closed) leaves the transmitter waiting for the letter. The port opened
// again (by the next program, or this one) keeps the line quiet long enough
// for the transmitter to drop that frame: the handshake is answered and the
// transmitter links, nothing of the next exchange is taken as a letter, and
// the bytes on the wire are those of any other link.
TEST(TransmitterWire, ACommandCutOffInItsFrameDoesNotSpoilTheNextExchange) {
    for (const Bytes& cut : {Bytes{0x00}, Bytes{0x00, 0x21}}) {
        SCOPED_TRACE(cut.size());
        Bench bench;
        for (const std::uint8_t byte : cut) bench.link.sendCommandByte(byte, COMMAND_DELAY_MS);
        bench.link.closePort();

        ASSERT_TRUE(bench.link.openPort(PORT));
        bench.mark();
        EXPECT_EQ(probeInterface(bench.link), ProbeResult::Answered);
        IdentityRecord identity;
        EXPECT_EQ(linkTransmitter(bench.link, identity, bench.observer), LinkResult::Linked);
        EXPECT_EQ(bench.simulator.unknownCommandCount(), 0u);
        EXPECT_EQ(bench.sent(), (Bytes{'?', '#'}) + frame('Z') + frame('T'));
    }
}

struct TypeCase {
    std::uint16_t deviceType;
    LinkResult result;
    const char* name;  // empty: no name
};

TEST(TransmitterWire, LinkJudgesTheDeviceType) {
    const std::vector<TypeCase> cases = {
        {13021, LinkResult::Linked, "Orvix-7 (r5)"},
        {13022, LinkResult::Linked, "Orvix-7 (r6)"},
        {13023, LinkResult::Linked, "Orvix-7 LED"},
        {13024, LinkResult::Linked, "Orvix-Q"},
        {13025, LinkResult::Linked, "Orvix-7 LED (r5)"},
        {13026, LinkResult::UnknownDevice, ""},
        {0, LinkResult::UnknownDevice, ""},
    };
    for (const TypeCase& c : cases) {
        Bench bench(c.deviceType);
        IdentityRecord identity;
        EXPECT_EQ(linkTransmitter(bench.link, identity, bench.observer), c.result) << c.deviceType;
        // An unknown transmitter's identity is still the one it sent.
        EXPECT_EQ(identity, bench.simulator.state().identity) << c.deviceType;
        EXPECT_EQ(deviceTypeName(c.deviceType).value_or(""), c.name);
    }
}

struct MissingReplyCase {
    const char* what;
    std::function<void(sim::SimulatorFaults&)> fault;
};

const std::vector<MissingReplyCase> MISSING_REPLIES = {
    {"no reply", [](sim::SimulatorFaults& f) { f.noReply = true; }},
    {"short reply", [](sim::SimulatorFaults& f) { f.shortReply = 100; }},
    {"one byte missing", [](sim::SimulatorFaults& f) { f.shortReply = 127; }},
};

// The receive buffer still holds the image of an earlier read: none of it may
// be taken for the identity of this link.
TEST(TransmitterWire, AMissingOrShortIdentityLeavesTheEarlierOneAsItWas) {
    for (const MissingReplyCase& c : MISSING_REPLIES) {
        Bench bench;
        CalibrationImage image;
        ASSERT_EQ(readCalibrationImage(bench.link, image, bench.observer), ReadResult::Loaded);
        c.fault(bench.simulator.faults());
        const IdentityRecord earlier = patternIdentity(0x5A, 13022);
        IdentityRecord identity = earlier;

        EXPECT_EQ(linkTransmitter(bench.link, identity, bench.observer), LinkResult::NoReply)
            << c.what;
        EXPECT_EQ(identity, earlier) << c.what;
    }
}

// --- measurement -----------------------------------------------------------

TEST(TransmitterWire, StartAndStopSwitchTheTransmitterMeasuring) {
    Bench bench;
    startMeasurement(bench.link);
    EXPECT_TRUE(bench.simulator.measuring());
    stopMeasurement(bench.link);
    EXPECT_FALSE(bench.simulator.measuring());
    EXPECT_EQ(bench.sent(), frame('M') + frame('m'));
    EXPECT_EQ(bench.pauses(), framePauses(20) + framePauses(20));
}

TEST(TransmitterWire, MeasureTakesTheCapacitanceOfTheWholeReply) {
    Bench bench;
    startMeasurement(bench.link);
    bench.leaveStrayByteWaiting();
    MeasurementReply reply;

    const auto picofarads = measure(bench.link, reply);

    EXPECT_EQ(bench.sent(), frame('A'));
    EXPECT_EQ(bench.pauses(), READING_FRAME_PAUSES);
    const std::int64_t askedAtUs = bench.port.written().back().timeUs;
    ASSERT_TRUE(picofarads.has_value());
    EXPECT_EQ(*picofarads, sim::TransmitterSimulator::capacitanceAtPf(askedAtUs));
    EXPECT_EQ(reply.capacitancePf(), *picofarads);
}

TEST(TransmitterWire, AMissingOrShortMeasurementChangesNothing) {
    const std::vector<MissingReplyCase> cases = {
        {"no reply", [](sim::SimulatorFaults& f) { f.noReply = true; }},
        {"capacitance but not the tail", [](sim::SimulatorFaults& f) { f.shortReply = 12; }},
    };
    for (const MissingReplyCase& c : cases) {
        Bench bench;
        MeasurementReply reply;
        ASSERT_TRUE(measure(bench.link, reply).has_value());
        const MeasurementReply earlier = reply;
        c.fault(bench.simulator.faults());
        bench.clock.advanceUs(100'000'000);  // the sensor has drifted since

        EXPECT_FALSE(measure(bench.link, reply).has_value()) << c.what;
        EXPECT_EQ(reply.bytes(), earlier.bytes()) << c.what;
    }
}

// --- reading the calibration -----------------------------------------------

TEST(TransmitterWire, ReadCopiesTheWholeImage) {
    Bench bench;
    bench.leaveStrayByteWaiting();
    CalibrationImage image = patternImage(0xA5);

    EXPECT_EQ(readCalibrationImage(bench.link, image, bench.observer), ReadResult::Loaded);

    EXPECT_EQ(bench.sent(), frame('S'));
    EXPECT_EQ(bench.pauses(), READING_FRAME_PAUSES);
    EXPECT_EQ(image, bench.simulator.state().image);
    EXPECT_EQ(bench.observer.texts, (std::vector<std::string>{"status: Loading data ..."}));
    EXPECT_EQ(bench.observer.steps, (std::vector<int>{102}));
}

TEST(TransmitterWire, AMissingOrShortImageLeavesTheImageAsItWas) {
    for (const MissingReplyCase& c : MISSING_REPLIES) {
        Bench bench;
        CalibrationImage image;
        ASSERT_EQ(readCalibrationImage(bench.link, image, bench.observer), ReadResult::Loaded);
        c.fault(bench.simulator.faults());
        image = patternImage(0xA5);

        EXPECT_EQ(readCalibrationImage(bench.link, image, bench.observer), ReadResult::NoReply)
            << c.what;
        EXPECT_EQ(image, patternImage(0xA5)) << c.what;
    }
}

// --- waits for replies -------------------------------------------------------

constexpr std::int64_t SLICE_US = std::int64_t{SerialLink::WAIT_SLICE_MS} * 1000;
// From the ReadImage letter to the end of its fixed wait: 1000 ms + 512 x 35 ms.
constexpr std::int64_t READ_DEADLINE_US = 18'920'000;

struct ReplyTimingCase {
    const char* what;
    sim::TransmitterPacing pacing;
    WaitTiming timing;
    bool loaded;
    std::int64_t replyEndUs;  // from the letter: when the whole reply has arrived
};

// A reply-driven read ends once the whole image is there; a read whose reply
// cannot be whole by the fixed wait's end fails at that end, not later; a
// fixed-timing read always lasts the fixed wait. Progress is kept either way.
TEST(TransmitterWire, AReadEndsWithItsReplyAndFailsAtTheFixedDeadline) {
    const std::int64_t lineUs = sim::lineTimeUs(512);
    const std::vector<ReplyTimingCase> cases = {
        {"fast device", {}, WaitTiming::ReplyDriven, true, lineUs},
        {"35 ms a byte", {35, 0, 0}, WaitTiming::ReplyDriven, true, 512 * 35'000},
        {"reply delayed to just inside the deadline", {0, 16'780, 0}, WaitTiming::ReplyDriven,
         true, 16'780'000 + lineUs},
        {"reply delayed to just outside the deadline", {0, 16'800, 0}, WaitTiming::ReplyDriven,
         false, 16'800'000 + lineUs},
        {"40 ms a byte", {40, 0, 0}, WaitTiming::ReplyDriven, false, 512 * 40'000},
        {"fast device, fixed timing", {}, WaitTiming::Fixed, true, lineUs},
        {"35 ms a byte, fixed timing", {35, 0, 0}, WaitTiming::Fixed, true, 512 * 35'000},
        {"40 ms a byte, fixed timing", {40, 0, 0}, WaitTiming::Fixed, false, 512 * 40'000},
    };
    for (const ReplyTimingCase& c : cases) {
        Bench bench;
        bench.link.timing = c.timing;
        bench.simulator.pacing() = c.pacing;
        CalibrationImage image = patternImage(0xA5);

        const ReadResult result = readCalibrationImage(bench.link, image, bench.observer);

        const std::int64_t tookUs = bench.clock.nowUs() - bench.port.written().back().timeUs;
        EXPECT_EQ(result, c.loaded ? ReadResult::Loaded : ReadResult::NoReply) << c.what;
        EXPECT_EQ(image, c.loaded ? bench.simulator.state().image : patternImage(0xA5)) << c.what;
        if (c.loaded && c.timing == WaitTiming::ReplyDriven) {
            EXPECT_GE(tookUs, c.replyEndUs) << c.what;
            EXPECT_LE(tookUs, c.replyEndUs + SLICE_US) << c.what;
        } else {
            EXPECT_EQ(tookUs, READ_DEADLINE_US) << c.what;
        }
        if (c.loaded) {
            EXPECT_EQ(bench.observer.steps, (std::vector<int>{102})) << c.what;
        }
    }
}

TEST(TransmitterWire, AMeasurementDelayedPastItsSecondIsAMissingReply) {
    for (const WaitTiming timing : {WaitTiming::ReplyDriven, WaitTiming::Fixed}) {
        for (const int delayMs : {900, 1200}) {
            Bench bench;
            bench.link.timing = timing;
            bench.simulator.pacing().replyDelayMs = delayMs;
            MeasurementReply reply;

            const bool read = measure(bench.link, reply).has_value();

            const std::int64_t tookUs = bench.clock.nowUs() - bench.port.written().back().timeUs;
            EXPECT_EQ(read, delayMs < 1000) << delayMs;
            // 20 ms after the letter and the one-second wait.
            if (!read || timing == WaitTiming::Fixed) {
                EXPECT_EQ(tookUs, 1'020'000) << delayMs;
            }
        }
    }
}

// --- writing the calibration -----------------------------------------------

CalibrationImage newCalibration() {
    return sim::modelImage({{-40, 11000}, {-20, 14500}, {0, 21000}, {20, 33000}}, "W00042");
}

class WriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(linkTransmitter(bench_.link, identity_, bench_.observer), LinkResult::Linked);
        original_ = bench_.simulator.state();
        identity_.setLastCalibrationLaboratory(7);
        identity_.setLastCalibrationDate(45123.0);
        image_ = newCalibration();
        bench_.observer = {};
        bench_.mark();
    }

    WriteResult write() {
        return writeCalibration(bench_.link, identity_, image_, bench_.observer);
    }

    Bench bench_;
    IdentityRecord identity_;
    CalibrationImage image_;
    sim::SimulatorState original_;
};

TEST_F(WriteTest, ASuccessfulWriteSendsIdentityAndImageAndReadsBothBack) {
    EXPECT_EQ(write(), WriteResult::Verified);

    const Bytes identityBytes = firstBytes(identity_.bytes(), IdentityRecord::WRITABLE_SIZE);
    const Bytes imageBytes = firstBytes(image_.bytes(), CalibrationImage::SIZE);
    EXPECT_EQ(bench_.sent(),
              frame('f') + identityBytes + frame('s') + imageBytes + frame('S') + frame('T'));
    EXPECT_EQ(bench_.pauses(), framePauses(1000) + repeated(20, 64) + framePauses(1000) +
                                   repeated(20, 512) + READING_FRAME_PAUSES +
                                   READING_FRAME_PAUSES);
    EXPECT_EQ(bench_.observer.texts,
              (std::vector<std::string>{"status: Writing data ...", "status: Verification ..."}));
    // 10 + 85 while sending, 85 + 21 while verifying.
    EXPECT_EQ(bench_.observer.steps, (std::vector<int>{95, 106}));
}

TEST_F(WriteTest, TheTransmitterStoresWhatWasSent) {
    ASSERT_EQ(write(), WriteResult::Verified);
    const sim::SimulatorState& stored = bench_.simulator.state();
    EXPECT_EQ(stored.image, image_);
    EXPECT_EQ(firstBytes(stored.identity.bytes(), 64), firstBytes(identity_.bytes(), 64));
    // The read-only half of the identity is never sent.
    EXPECT_TRUE(std::equal(stored.identity.bytes().begin() + 64, stored.identity.bytes().end(),
                           original_.identity.bytes().begin() + 64));
}

// The kept pacing: 20 ms after every byte sent, the second after each write
// letter, and a write command only after a second of quiet line.
TEST_F(WriteTest, AWriteKeepsTheTransmittersPaceInEitherTiming) {
    for (const WaitTiming timing : {WaitTiming::ReplyDriven, WaitTiming::Fixed}) {
        Bench bench;
        bench.link.timing = timing;
        bench.simulator.pacing().minWriteGapMs = 20;
        IdentityRecord identity;
        ASSERT_EQ(linkTransmitter(bench.link, identity, bench.observer), LinkResult::Linked);
        const std::int64_t identityEndUs =
            bench.port.written().back().timeUs + sim::lineTimeUs(IdentityRecord::SIZE);
        const std::size_t from = bench.port.written().size();

        EXPECT_EQ(writeCalibration(bench.link, identity, image_, bench.observer),
                  WriteResult::Verified);

        EXPECT_EQ(bench.simulator.pacingViolationCount(), 0u);
        EXPECT_EQ(bench.simulator.state().image, image_);
        const auto& written = bench.port.written();
        EXPECT_GE(written[from].timeUs - identityEndUs, 1'000'000);
        for (std::size_t i = from + 1; i < written.size(); ++i)
            EXPECT_GE(written[i].timeUs - written[i - 1].timeUs, 20'000) << "byte " << i - from;
    }
}

struct VerificationCase {
    const char* what;
    std::function<void(Bench&)> spoil;
    WriteResult result;
    bool identityReadBack;  // ReadIdentity sent
};

TEST(TransmitterWire, VerificationFailsUnlessBothWholeReadBacksMatch) {
    const std::vector<VerificationCase> cases = {
        {"one image byte differs", [](Bench& b) { b.simulator.faults().corruptReadback = true; },
         WriteResult::ImageMismatch, false},
        {"image read-back short", [](Bench& b) { b.simulator.faults().shortReply = 500; },
         WriteResult::ImageMismatch, false},
        {"no read-back", [](Bench& b) { b.simulator.faults().noReply = true; },
         WriteResult::ImageMismatch, false},
        {"one identity byte differs",
         [](Bench& b) { b.spoilIdentityReply = [](Bytes& reply) { reply[45] ^= 0x01; }; },
         WriteResult::IdentityMismatch, true},
        // The compared half arrived, the rest of the record did not.
        {"identity read-back short",
         [](Bench& b) { b.spoilIdentityReply = [](Bytes& reply) { reply.resize(100); }; },
         WriteResult::IdentityMismatch, true},
    };
    for (const VerificationCase& c : cases) {
        Bench bench;
        IdentityRecord identity;
        ASSERT_EQ(linkTransmitter(bench.link, identity, bench.observer), LinkResult::Linked);
        identity.setLastCalibrationLaboratory(7);
        c.spoil(bench);

        EXPECT_EQ(writeCalibration(bench.link, identity, newCalibration(), bench.observer),
                  c.result)
            << c.what;
        EXPECT_EQ(bench.simulator.commandCount('S'), 1u) << c.what;
        EXPECT_EQ(bench.simulator.commandCount('T'), c.identityReadBack ? 2u : 1u) << c.what;
    }
}

// --- a line that never goes quiet ---------------------------------------------

struct BusyLineCase {
    const char* what;
    std::function<bool(Bench&)> exchangeReportsBusyLine;
    Bytes sent;               // what went out before the wait for a quiet line
    std::int64_t waitFromUs;  // when that wait began, from the start of the exchange
};

// A command that needs a quiet line is not sent over a line that keeps
// sending: the exchange ends at that wait's deadline and says why.
TEST(TransmitterWire, OnALineThatNeverGoesQuietNothingMoreIsSentAfterTheDeadline) {
    const std::vector<BusyLineCase> cases = {
        {"link: Link needs no quiet line, ReadIdentity does",
         [](Bench& b) {
             IdentityRecord identity;
             return linkTransmitter(b.link, identity, b.observer) == LinkResult::LineBusy &&
                    identity == IdentityRecord{};
         },
         frame('Z'), 60'000},
        {"read",
         [](Bench& b) {
             CalibrationImage image = patternImage(0xA5);
             return readCalibrationImage(b.link, image, b.observer) == ReadResult::LineBusy &&
                    image == patternImage(0xA5);
         },
         {},
         0},
        {"write",
         [](Bench& b) {
             return writeCalibration(b.link, IdentityRecord{}, newCalibration(), b.observer) ==
                    WriteResult::LineBusy;
         },
         {},
         0},
        {"measure",
         [](Bench& b) {
             MeasurementReply reply;
             return !measure(b.link, reply).has_value();
         },
         {},
         0},
    };
    for (const BusyLineCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        bench.simulator.faults().chatter = true;
        const sim::SimulatorState before = bench.simulator.state();
        const std::int64_t startUs = bench.clock.nowUs();

        EXPECT_TRUE(c.exchangeReportsBusyLine(bench));

        EXPECT_EQ(bench.sent(), c.sent);
        EXPECT_EQ(bench.simulator.state(), before);
        EXPECT_EQ(bench.clock.nowUs() - startUs,
                  c.waitFromUs + std::int64_t{QUIET_LINE_DEADLINE_MS} * 1000);
    }
}

// Once a write's first byte is out it runs to its end: chatter that starts
// during the identity does not hold back the image, and the read-back it
// keeps from being asked for counts as missing.
TEST_F(WriteTest, ChatterThatStartsMidWriteLeavesTheReadBackMissing) {
    bench_.beforeEachByte = [this] {
        if (bench_.simulator.dataByteCount() == 10) bench_.simulator.faults().chatter = true;
    };

    EXPECT_EQ(write(), WriteResult::ImageMismatch);

    const Bytes identityBytes = firstBytes(identity_.bytes(), IdentityRecord::WRITABLE_SIZE);
    const Bytes imageBytes = firstBytes(image_.bytes(), CalibrationImage::SIZE);
    EXPECT_EQ(bench_.sent(), frame('f') + identityBytes + frame('s') + imageBytes);
    EXPECT_EQ(bench_.simulator.state().image, image_);
}

// --- the Interface unplugged mid-exchange -----------------------------------

struct UnplugCase {
    const char* what;
    std::int64_t unplugAfterUs;  // from the start of the exchange
    std::function<bool(Bench&)> exchangeReportsLoss;
};

// Nothing waits out the fixed pauses on a port that has gone: the exchange
// ends as a failure soon after the unplug, and says why.
TEST(TransmitterWire, AnUnpluggedInterfaceEndsTheExchangeAtOnce) {
    const std::vector<UnplugCase> cases = {
        {"link, waiting for the identity", 300'000,
         [](Bench& b) {
             IdentityRecord identity;
             return linkTransmitter(b.link, identity, b.observer) == LinkResult::InterfaceLost &&
                    identity == IdentityRecord{};
         }},
        {"read, waiting for the image", 1'000'000,
         [](Bench& b) {
             CalibrationImage image = patternImage(0xA5);
             return readCalibrationImage(b.link, image, b.observer) ==
                        ReadResult::InterfaceLost &&
                    image == patternImage(0xA5);
         }},
        {"write, sending the image", 6'000'000,
         [](Bench& b) {
             return writeCalibration(b.link, IdentityRecord{}, newCalibration(), b.observer) ==
                    WriteResult::InterfaceLost;
         }},
        {"write, verifying", 15'000'000,
         [](Bench& b) {
             return writeCalibration(b.link, IdentityRecord{}, newCalibration(), b.observer) ==
                    WriteResult::InterfaceLost;
         }},
        {"measure, waiting for the reading", 60'000,
         [](Bench& b) {
             MeasurementReply reply;
             return !measure(b.link, reply).has_value();
         }},
    };
    for (const WaitTiming timing : {WaitTiming::ReplyDriven, WaitTiming::Fixed}) {
        for (const UnplugCase& c : cases) {
            Bench bench;
            bench.link.timing = timing;
            const std::int64_t unplugUs = bench.clock.nowUs() + c.unplugAfterUs;
            bench.port.unplugAt(unplugUs);

            EXPECT_TRUE(c.exchangeReportsLoss(bench)) << c.what;
            EXPECT_TRUE(bench.link.lost()) << c.what;
            // Within a look at the line, or a pause the transmitter needs.
            EXPECT_LE(bench.clock.nowUs() - unplugUs, 20'000) << c.what;
        }
    }
}

}  // namespace
}  // namespace kaldra
