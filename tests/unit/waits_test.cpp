// The owner's wait, in milliseconds of a clock that only the test moves:
// 10 s in all for the first answer, then every 3 s must bring 4,000 bytes
// more, counted afresh from each renewal and from the first answer on.
#include "platform/posix/wait/waits.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "test_clock.h"

namespace clipdump::platform {
namespace {

// Bytes of the text that come at a time.
struct Taken {
    std::int64_t at_ms;
    std::size_t bytes;
};

struct OwnerWaitCase {
    const char* name;
    std::vector<Taken> taken;
    std::int64_t ends_ms;  // when the wait runs out, after what came in time
};

void PrintTo(const OwnerWaitCase& c, std::ostream* os) { *os << c.name; }

class OwnerWaitTest : public testing::TestWithParam<OwnerWaitCase> {};

TEST_P(OwnerWaitTest, RunsOutWhenTheOwnerFallsShort) {
    TestClock clock;
    posix::OwnerWait wait(clock);
    for (const Taken& taken : GetParam().taken) {
        if (taken.at_ms >= clock.now_ms + wait.deadline().RemainingMs()) break;
        clock.now_ms = taken.at_ms;
        wait.Took(taken.bytes);
    }
    EXPECT_EQ(clock.now_ms + wait.deadline().RemainingMs(), GetParam().ends_ms);
}

const std::size_t k4000 = 4000;

INSTANTIATE_TEST_SUITE_P(
    Periods, OwnerWaitTest,
    testing::Values(OwnerWaitCase{"NothingIn10s", {}, 10000}, OwnerWaitCase{"FirstAnswerJustIn", {{9999, 1}}, 12999},
                    OwnerWaitCase{"FirstAnswerAt10sIsLate", {{10000, 1}}, 10000},
                    OwnerWaitCase{"Every3sBrings4000", {{0, 1}, {2999, k4000}, {5998, k4000}}, 8998},
                    // The first answer's own bytes count for no period.
                    OwnerWaitCase{"FirstAnswerStartsThePeriodAlone", {{0, 3999}, {2900, 3999}, {5800, 3999}}, 3000},
                    OwnerWaitCase{"LargeFirstAnswerRenewsNothing", {{100, 1 << 20}, {3099, 3999}}, 3100},
                    OwnerWaitCase{"CountedAfreshAfterARenewal",
                                  {{0, 1}, {2000, 3000}, {2900, 1000}, {5000, 3999}, {5899, 1}},
                                  8899},
                    OwnerWaitCase{"LeftOverBytesDoNotCarry", {{0, 1}, {1000, 7999}, {3999, 1}, {4001, 1}}, 4000}),
    [](const testing::TestParamInfo<OwnerWaitCase>& info) { return std::string(info.param.name); });

// The watchdog's timer, in ms from now.
long TimerMs() {
    itimerval timer{};
    getitimer(ITIMER_REAL, &timer);
    return timer.it_value.tv_sec * 1000 + timer.it_value.tv_usec / 1000;
}

// Waits nest as their scopes do: the innermost one's deadline is the one
// the watchdog follows, a renewal of an outer one leaves it so, and the
// inner one, gone, points the watchdog back at the deadline it displaced.
// The clock stands still, and the watchdog only interrupts.
TEST(Waits, TheWatchdogFollowsTheInnermostAndThenTheOneItDisplaced) {
    TestClock clock;
    const posix::Watchdog watchdog = posix::Watchdog::Interrupting();
    // Each deadline as the watchdog's timer shows it: 1 ms after it, less
    // the time the test takes.
    const auto near = [](long ms) {
        return testing::AssertionResult(TimerMs() <= ms + 1 && TimerMs() >= ms - 50)
               << "timer at " << TimerMs() << " ms";
    };
    posix::OwnerWait owner(clock);
    EXPECT_TRUE(near(10000));
    {
        posix::ServerWait exchange(clock);
        EXPECT_TRUE(near(3000));
    }
    EXPECT_TRUE(near(10000)) << "the outer wait's deadline, after the inner one's";
    {
        // Another wait on an owner, inside: 10 s for its first answer.
        posix::OwnerWait inner(clock);
        clock.now_ms = 1000;
        owner.Took(1);  // the outer one's first answer: 3 s from now on
        EXPECT_TRUE(near(10000)) << "an outer wait took the watchdog from the inner one";
        clock.now_ms = 2000;
    }
    EXPECT_TRUE(near(2000)) << "the outer wait's deadline, 4 s on the clock, is 2 s away";
}

}  // namespace
}  // namespace clipdump::platform
