// The serial link over a real pseudo-terminal: the test holds the master
// side and plays the far end of the line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "serial/posix_serial_device.h"
#include "serial/serial_link.h"
#include "sim/virtual_clock.h"

namespace kaldra {
namespace {

class PtyLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master_, &terminal_, nullptr, nullptr, nullptr), 0);
        // ttyname returns a pointer to a static buffer that a later call may overwrite, so the
        // name is copied into a string.
        path_ = ::ttyname(terminal_);
        // The settling pause after opening is recorded by the virtual clock, so a test that checks
        // its own pauses clears the record first.
        ASSERT_TRUE(link_.openPort(path_));
    }
    void TearDown() override {
        link_.closePort();
        ::close(terminal_);
        // A test that closes the far end itself sets master_ to -1. Closing the old number again
        // could hit a descriptor opened since.
        if (master_ >= 0) ::close(master_);
    }

    // A short write counts as a failure. A failed ASSERT leaves only this helper; the calling test
    // is marked failed but runs on.
    void sendFromFarEnd(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Waits until count bytes are waiting at the port; a deadline, not a measurement.
    void awaitWaiting(std::size_t count) {
        // Real time, not clock_: the bytes pass through the kernel, which virtual time does not
        // move.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (device_.bytesWaiting() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(device_.bytesWaiting(), count);
    }

    // Gives up after five seconds and returns what has come, so a missing byte shows as a failed
    // comparison and not as a hang. It may return more than count, since a read takes up to 64
    // bytes.
    std::string readAtFarEnd(std::size_t count) {
        std::string bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{master_, POLLIN, 0};
            // The short poll lets the loop look at its deadline again; a read without it would
            // block for as long as nothing arrives.
            if (::poll(&ready, 1, 50) <= 0) continue;
            char chunk[64];
            const ssize_t n = ::read(master_, chunk, sizeof chunk);
            if (n > 0) bytes.append(chunk, static_cast<std::size_t>(n));
        }
        return bytes;
    }

    int master_ = -1;
    int terminal_ = -1;  // keeps the terminal alive between opens, as a simulator does
    std::string path_;
    sim::VirtualClock clock_;
    PosixSerialDevice device_;
    // Declared after device_ and clock_, which it is built from, so that they exist before it and
    // outlive it.
    SerialLink link_{device_, clock_};
};

TEST_F(PtyLinkTest, OpeningConfiguresTheLineAndSettles) {
    termios settings{};
    // Line settings belong to the terminal and not to a descriptor, so the fixture's own
    // descriptor shows what the link has set.
    ASSERT_EQ(::tcgetattr(terminal_, &settings), 0);
    EXPECT_EQ(::cfgetispeed(&settings), static_cast<speed_t>(B2400));
    EXPECT_EQ(::cfgetospeed(&settings), static_cast<speed_t>(B2400));
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    // With VMIN and VTIME both 0, a read returns at once with whatever is there, even nothing.
    EXPECT_EQ(settings.c_cc[VMIN], 0);
    EXPECT_EQ(settings.c_cc[VTIME], 0);
    EXPECT_EQ(clock_.pauses(), (std::vector<int>{SerialLink::OPEN_SETTLE_MS}));
}

TEST_F(PtyLinkTest, AReceiveTakesOnlyAsManyAsAskedAndLeavesTheRest) {
    sendFromFarEnd("$@!");
    awaitWaiting(3);
    EXPECT_EQ(link_.receiveBytes(1), 1);
    EXPECT_EQ(link_.bytesRead, 1u);
    EXPECT_EQ(link_.receiveBuffer[0], '$');
    EXPECT_EQ(device_.bytesWaiting(), 2u);

    // The result is 1 again although two bytes came; the number of bytes is in bytesRead. The new
    // bytes start at the front of the buffer, over the '$' of the first receive.
    EXPECT_EQ(link_.receiveBytes(10), 1);
    EXPECT_EQ(link_.bytesRead, 2u);
    EXPECT_EQ(std::string(link_.receiveBuffer.begin(), link_.receiveBuffer.begin() + 2), "@!");
}

TEST_F(PtyLinkTest, NothingWaitingGivesZeroAndClearsTheCount) {
    sendFromFarEnd("x");
    awaitWaiting(1);
    ASSERT_EQ(link_.receiveBytes(1), 1);
    EXPECT_EQ(link_.receiveBytes(128), 0);
    EXPECT_EQ(link_.bytesRead, 0u);
}

TEST_F(PtyLinkTest, DiscardingInputDropsWhatWaits) {
    sendFromFarEnd("stale reply");
    // The discard must come after all 11 bytes have arrived, or late ones would survive it.
    awaitWaiting(11);
    link_.discardInput();
    EXPECT_EQ(device_.bytesWaiting(), 0u);
    EXPECT_EQ(link_.receiveBytes(1), 0);
}

// 0x21 is '!', the byte expected at the far end. Clearing first removes the settling pause, so 20
// is the only one left.
TEST_F(PtyLinkTest, ACommandByteGoesOutAndThenPauses) {
    clock_.clearPauses();
    link_.sendCommandByte(0x21, 20);
    EXPECT_EQ(link_.bytesWritten, 1u);
    EXPECT_EQ(readAtFarEnd(1), "!");
    EXPECT_EQ(clock_.pauses(), (std::vector<int>{20}));
}

// The second byte is there to be left behind: sendBlock(1) must send '?' and not '#'.
TEST_F(PtyLinkTest, ABlockGoesOutFromTheStartOfTheSendBuffer) {
    link_.sendBuffer[0] = '?';
    link_.sendBuffer[1] = '#';
    EXPECT_TRUE(link_.sendBlock(1));
    EXPECT_EQ(readAtFarEnd(1), "?");
}

TEST_F(PtyLinkTest, ASecondOpenerIsTurnedAwayUntilThePortIsClosed) {
    PosixSerialDevice other;
    EXPECT_FALSE(other.open(path_));
    EXPECT_FALSE(other.isOpen());
    EXPECT_TRUE(other.inUse()) << "the port is there, held by the link";

    link_.closePort();
    EXPECT_FALSE(link_.isOpen());
    // Our end of the terminal stays open, so the exclusive flag must have
    // been dropped by the close, or a non-root opener would be refused.
    int exclusive = -1;
    // The flag starts at -1, so a 0 can only have come from the ioctl.
    ASSERT_EQ(::ioctl(terminal_, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_TRUE(other.open(path_));
    EXPECT_FALSE(other.inUse());
}

// With a path such as /dev/pts/3 the entry is pty:/dev/pts/3. The link closes first because it
// holds the port exclusively.
TEST_F(PtyLinkTest, AnEntryWithADriverNameOpensItsDevice) {
    link_.closePort();
    EXPECT_TRUE(link_.openPort("pty:" + path_));
    EXPECT_TRUE(link_.isOpen());
}

// A port that is somebody's terminal (`--port /dev/tty`) must not stay raw
// at 2400 baud after the program is done with it.
TEST(PosixSerialDeviceTest, ClosingPutsBackTheLineSettingsFoundAtOpen) {
    // A terminal of its own, because the fixture has already opened its link before a test body
    // could read the original settings.
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal, &before), 0);
    // Echo must be on beforehand, since the link turns it off; otherwise its restoring would prove
    // nothing.
    ASSERT_NE(before.c_lflag & ECHO, 0u);

    sim::VirtualClock clock;
    PosixSerialDevice device;
    SerialLink link(device, clock);
    ASSERT_TRUE(link.openPort(::ttyname(terminal)));
    termios during{};
    ASSERT_EQ(::tcgetattr(terminal, &during), 0);
    // Shows that opening did change the line, so the comparison after closing has something to
    // find.
    ASSERT_EQ(::cfgetospeed(&during), static_cast<speed_t>(B2400));
    link.closePort();

    termios after{};
    ASSERT_EQ(::tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(::cfgetispeed(&after), ::cfgetispeed(&before));
    EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
    EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
    ::close(terminal);
    ::close(master);
}

// The far end closing is what an unplugged adapter looks like: the terminal
// hangs up. Part of a reply has arrived; the rest never will.
TEST_F(PtyLinkTest, AFarEndThatClosesMidReplyIsNoticedAndNotWaitedOn) {
    sendFromFarEnd("part of a reply");
    awaitWaiting(15);
    EXPECT_FALSE(link_.lost());
    ::close(master_);
    // Keeps TearDown from closing the descriptor a second time.
    master_ = -1;

    EXPECT_TRUE(link_.lost());
    clock_.clearPauses();
    // A wait for the reply would record a pause of 1000 ms; on a lost port the record must stay
    // empty.
    link_.sendCommandByte(0x00, 1000);
    EXPECT_TRUE(clock_.pauses().empty());
    EXPECT_EQ(device_.bytesWaiting(), 0u);
    // Closing forgets the lost port; the next open starts afresh.
    link_.closePort();
    EXPECT_FALSE(link_.lost());
}

// The counterpart of the hang-up test: an ordinary receive, send or discard must not be taken for
// a lost port.
TEST_F(PtyLinkTest, AHealthyPortIsNotLostAfterEveryKindOfCall) {
    sendFromFarEnd("$");
    awaitWaiting(1);
    link_.receiveBytes(1);
    link_.sendCommandByte('?', 0);
    EXPECT_EQ(readAtFarEnd(1), "?");
    link_.discardInput();
    EXPECT_FALSE(link_.lost());
}

// No settling pause is recorded, because nothing was opened. portInUse stays false, which tells a
// missing device from one held by another opener.
TEST(PosixSerialDeviceTest, AnAbsentDeviceFailsAtOnceWithoutPausing) {
    sim::VirtualClock clock;
    PosixSerialDevice device;
    SerialLink link(device, clock);
    EXPECT_FALSE(link.openPort("/dev/kaldra-no-such-port"));
    EXPECT_FALSE(link.portInUse()) << "absent, not in use";
    EXPECT_FALSE(link.openPort(""));
    EXPECT_FALSE(link.isOpen());
    EXPECT_TRUE(clock.pauses().empty());
}

TEST(PosixSerialDeviceTest, AFileThatIsNotATerminalOpensButIsNotAPort) {
    sim::VirtualClock clock;
    PosixSerialDevice device;
    SerialLink link(device, clock);
    // mkstemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/kaldra-not-a-port-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // A regular file can be opened, but it has no line settings to configure, so openPort fails
    // after the open has succeeded.
    EXPECT_FALSE(link.openPort(path));
    // Left open for the caller to close, as after any failed configuration.
    EXPECT_TRUE(link.isOpen());
    link.closePort();
    EXPECT_FALSE(link.isOpen());
    ::unlink(path);
}

}  // namespace
}  // namespace kaldra
