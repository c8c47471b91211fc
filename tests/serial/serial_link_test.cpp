// The serial link's wait for a quiet line, in virtual time against a line
// that chatters for a while or for ever.

#include "serial/serial_link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "serial/port_entry.h"
#include "sim/line_peer.h"
#include "sim/simulated_port.h"
#include "sim/virtual_clock.h"

namespace kaldra {
namespace {

constexpr const char* PORT = "/dev/ttyUSB0";
constexpr std::int64_t NEVER = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MS = 1000;

// Sends a byte every 5 ms until lastUs, whatever it receives.
class ChatteringLine : public sim::LinePeer {
public:
    static constexpr std::int64_t INTERVAL_US = 5 * MS;

    std::vector<std::uint8_t> receive(std::uint8_t, std::int64_t) override { return {}; }
    std::optional<sim::UnpromptedByte> unpromptedAfter(std::int64_t afterUs) const override {
        const std::int64_t nextUs = (afterUs / INTERVAL_US + 1) * INTERVAL_US;
        if (nextUs > lastUs) return std::nullopt;
        return sim::UnpromptedByte{nextUs, 0x55};
    }

    std::int64_t lastUs = NEVER;
};

struct QuietCase {
    const char* what;
    std::int64_t chatterUntilUs;  // from the port's opening; negative: no chatter at all
    std::int64_t unplugAtUs;      // NEVER: stays plugged in
    WaitTiming timing;
    int quietMs;
    std::int64_t deadlineUs;  // from the start of the wait
    QuietResult result;
    // When the wait has ended, from the start of the wait: no earlier than
    // the first, no later than the second.
    std::int64_t endsFromUs;
    std::int64_t endsByUs;
};

TEST(SerialLinkQuietLine, AWaitForAQuietLineEndsQuietBusyOrLostByItsDeadline) {
    constexpr std::int64_t SLICE_US = SerialLink::WAIT_SLICE_MS * MS;
    // The wait starts when the port has settled after opening.
    constexpr std::int64_t START_US = SerialLink::OPEN_SETTLE_MS * MS;
    const std::vector<QuietCase> cases = {
        {"a line quiet since the port opened", -1, NEVER, WaitTiming::ReplyDriven, 1000, 3000 * MS,
         QuietResult::Quiet, 500 * MS, 500 * MS},
        {"a quiet line past its deadline is still quiet", -1, NEVER, WaitTiming::ReplyDriven, 10, 0,
         QuietResult::Quiet, 0, 0},
        {"chatter that never stops", NEVER, NEVER, WaitTiming::ReplyDriven, 1000, 3000 * MS,
         QuietResult::Busy, 3000 * MS, 3000 * MS},
        {"chatter that stops in time", 1200 * MS, NEVER, WaitTiming::ReplyDriven, 1000, 3000 * MS,
         QuietResult::Quiet, 1700 * MS, 1700 * MS + SLICE_US},
        {"chatter that stops too late", 2800 * MS, NEVER, WaitTiming::ReplyDriven, 1000, 3000 * MS,
         QuietResult::Busy, 3000 * MS, 3000 * MS},
        {"unplugged while it chatters", NEVER, 1000 * MS, WaitTiming::ReplyDriven, 1000, 3000 * MS,
         QuietResult::Lost, 500 * MS, 500 * MS + SLICE_US},
        {"fixed timing does not look", NEVER, NEVER, WaitTiming::Fixed, 1000, 3000 * MS,
         QuietResult::Quiet, 0, 0},
    };
    for (const QuietCase& c : cases) {
        SCOPED_TRACE(c.what);
        sim::VirtualClock clock;
        ChatteringLine line;
        line.lastUs = c.chatterUntilUs;
        sim::SimulatedPort port(clock, devicePathFor(PORT), line);
        SerialLink link(port, clock);
        link.timing = c.timing;
        ASSERT_TRUE(link.openPort(PORT));
        ASSERT_EQ(clock.nowUs(), START_US);
        if (c.unplugAtUs != NEVER) port.unplugAt(c.unplugAtUs);

        EXPECT_EQ(link.awaitQuietLine(c.quietMs, START_US + c.deadlineUs), c.result);

        EXPECT_GE(clock.nowUs() - START_US, c.endsFromUs);
        EXPECT_LE(clock.nowUs() - START_US, c.endsByUs);
        EXPECT_TRUE(port.written().empty());
    }
}

}  // namespace
}  // namespace kaldra
