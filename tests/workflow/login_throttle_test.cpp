// The wait of a laboratory whose password keeps being refused, decided from
// the refusals a records store in a temporary folder holds, in virtual time.

#include "workflow/login_throttle.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "sim/virtual_clock.h"

namespace kaldra {
namespace {

constexpr std::uint16_t LABORATORY = 7;

struct ThrottleCase {
    const char* what;
    int refused;       // attempts of laboratory 7 refused
    int accepted;      // and accepted
    int otherRefused;  // attempts of laboratory 3 refused
    int minutesLater;  // the attempt's time after all of those
    bool waits;
};

// The attempts are all made now; "minutesLater" moves the new attempt on, so
// refusals older than the period need no doctored times in the store.
TEST(LoginThrottle, AfterFiveRefusalsInTenMinutesAnAttemptWaitsAndSaysSo) {
    const ThrottleCase cases[] = {
        {"no attempts", 0, 0, 0, 0, false},
        {"four refusals", 4, 0, 0, 0, false},
        {"four refusals and accepted logins", 4, 3, 0, 0, false},
        {"five refusals", 5, 0, 0, 0, true},
        {"five refusals nine minutes ago", 5, 0, 0, 9, true},
        {"five refusals eleven minutes ago", 5, 0, 0, 11, false},
        {"five refusals of another laboratory", 0, 0, 5, 0, false},
        {"four refusals and five of another laboratory", 4, 0, 5, 0, false},
    };
    for (const ThrottleCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        RecordsStore store(RecordsLocation::fromText(folder.filePath("records.sqlite")), "kaldra");
        for (int i = 0; i < c.refused; ++i) store.appendLoginAttempt(LABORATORY, false);
        for (int i = 0; i < c.accepted; ++i) store.appendLoginAttempt(LABORATORY, true);
        for (int i = 0; i < c.otherRefused; ++i) store.appendLoginAttempt(3, false);

        sim::VirtualClock clock;
        std::vector<std::string> told;
        awaitLoginTurn(
            store, LABORATORY, clock, [&](const std::string& text) { told.push_back(text); },
            QDateTime::currentDateTimeUtc().addSecs(60 * c.minutesLater));
        if (c.waits) {
            EXPECT_EQ(clock.pauses(), std::vector<int>{30000});
            EXPECT_EQ(told, std::vector<std::string>{
                                "Laboratory 7 was refused 5 times in the last 10 minutes: this "
                                "attempt waits 30 s before it is checked."});
        } else {
            EXPECT_TRUE(clock.pauses().empty());
            EXPECT_TRUE(told.empty());
        }
    }
}

}  // namespace
}  // namespace kaldra
