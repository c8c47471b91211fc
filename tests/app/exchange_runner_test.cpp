// An exchange however it ends: `writing` given back and `ended` emitted once,
// the error going to whoever can show it.

#include "workflow/exchange_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "sim/virtual_clock.h"
#include "workflow/exchange_worker.h"

namespace kaldra {
namespace {

// One way for an exchange to end: at most one of its steps throws, and the error is expected in
// one place or, when nothing throws, in neither.
struct EndingCase {
    const char* name;
    bool throwInFirstStep, throwOnLine, throwInLastStep;
    // Where the error shows: thrown out of start(), or handed to onError.
    bool thrownOutOfStart, handedToOnError;
};

class ExchangeEnding : public ::testing::TestWithParam<EndingCase> {};

// Runs one exchange on the inline worker, so it is over when start() returns and the results can
// be checked straight after.
TEST_P(ExchangeEnding, GivesBackWritingAndEndsOnce) {
    const EndingCase& c = GetParam();
    InlineExchangeWorker worker;
    sim::VirtualClock clock;
    int errorsHanded = 0;
    ExchangeRunner runner(worker, clock, [&](std::exception_ptr) { ++errorsHanded; });
    int ended = 0;
    QObject::connect(&runner, &ExchangeRunner::ended, [&] { ++ended; });
    bool writing = false;
    bool restedAfterWriting = false;

    bool thrown = false;
    try {
        runner.start([&] {
            // Held before anything can throw, so even a failing first step has a flag to give back
            // and a rest callback to run.
            runner.holdWriting(writing, [&] { restedAfterWriting = true; });
            if (c.throwInFirstStep) throw std::runtime_error("first step");
            runner.onLine(
                [&] {
                    if (c.throwOnLine) throw std::runtime_error("line");
                },
                [&] {
                    // The flag is still held during the last step; it is given back only after
                    // that step has ended.
                    EXPECT_TRUE(writing);
                    if (c.throwInLastStep) throw std::runtime_error("last step");
                });
        });
    } catch (const std::runtime_error&) {
        // Only an error of the first step comes out here. One from the line work or the last step
        // goes to onError, so for LineWorkThrows thrown stays false and errorsHanded is 1.
        thrown = true;
    }

    EXPECT_EQ(thrown, c.thrownOutOfStart);
    EXPECT_EQ(errorsHanded, c.handedToOnError ? 1 : 0);
    EXPECT_FALSE(writing);
    EXPECT_TRUE(restedAfterWriting);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(runner.running());
    // The next exchange may start.
    EXPECT_TRUE(runner.start([] {}));
}

INSTANTIATE_TEST_SUITE_P(
    HoweverItEnds, ExchangeEnding,
    ::testing::Values(EndingCase{"Returns", false, false, false, false, false},
                      EndingCase{"FirstStepThrows", true, false, false, true, false},
                      EndingCase{"LineWorkThrows", false, true, false, false, true},
                      EndingCase{"LastStepThrows", false, false, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExchangeRunner, NoSecondExchangeStartsWhileOneRuns) {
    InlineExchangeWorker worker;
    sim::VirtualClock clock;
    ExchangeRunner runner(worker, clock, [](std::exception_ptr) {});
    bool secondRan = false;
    // The inner start() is called from the outer exchange's first step, while that one is running.
    // It must return false and leave its step uncalled.
    runner.start([&] { EXPECT_FALSE(runner.start([&] { secondRan = true; })); });
    EXPECT_FALSE(secondRan);
}

}  // namespace
}  // namespace kaldra
