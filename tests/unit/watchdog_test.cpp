#include "platform/posix/wait/watchdog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace clipdump::platform {
namespace {

// A watchdog for a wait whose end is not the run's interrupts a call that
// outlives the deadline, once it has passed, and again, and leaves the
// process to go on. In a child of its own, which ends with status 7 only
// if both reads were interrupted and it went on past them: a watchdog
// that ended the run would end it with 0.
TEST(Watchdog, ThatInterruptsLetsTheRunGoOn) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int ends[2];
        if (pipe(ends) != 0) _exit(1);
        {
            const posix::Watchdog watchdog = posix::Watchdog::Interrupting();
            posix::Watchdog::Follow(posix::Deadline(posix::kMonotonicClock, 0));
            char byte;
            // Nothing is ever written: only the timer ends this read, and
            // again a second one.
            for (int read_number = 0; read_number < 2; ++read_number) {
                errno = 0;
                if (read(ends[0], &byte, 1) != -1 || errno != EINTR) _exit(2);
            }
        }
        _exit(7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

// The status of `body` run in a child of its own, or -1 where it did not
// exit by itself.
template <class Body>
int StatusOfChild(Body body) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A SIGALRM that the timer did not send (another process's kill, a
// parent's alarm) ends nothing, in either kind of watchdog; the timer, once
// due, still does. Each exits 7 only where the run went on past the signal.
TEST(Watchdog, OnlyItsOwnTimerEndsTheRun) {
    EXPECT_EQ(StatusOfChild([] {
                  const posix::Watchdog watchdog(RunEnding{9});
                  posix::Watchdog::Follow(posix::Deadline(posix::kMonotonicClock, 5000));
                  kill(getpid(), SIGALRM);
                  _exit(7);
              }),
              7);
    EXPECT_EQ(StatusOfChild([] {
                  int ends[2];
                  if (pipe(ends) != 0) _exit(1);
                  const posix::Watchdog watchdog = posix::Watchdog::Interrupting();
                  posix::Watchdog::Follow(posix::Deadline(posix::kMonotonicClock, 5000));
                  posix::Watchdog::ShutsDown(ends[0]);
                  kill(getpid(), SIGALRM);
                  // Not shut down: a byte written still comes through.
                  char byte = 'x';
                  if (write(ends[1], &byte, 1) != 1 || read(ends[0], &byte, 1) != 1) _exit(2);
                  _exit(7);
              }),
              7);
    EXPECT_EQ(StatusOfChild([] {
                  const posix::Watchdog watchdog(RunEnding{9});
                  posix::Watchdog::Follow(posix::Deadline(posix::kMonotonicClock, 0));
                  pause();
                  pause();
                  _exit(7);
              }),
              9);
}

// The ms left until the timer fires.
long TimerMs() {
    itimerval timer{};
    getitimer(ITIMER_REAL, &timer);
    return timer.it_value.tv_sec * 1000 + timer.it_value.tv_usec / 1000;
}

// A watchdog that ends the run fires no later than kWatchdogGraceMs past
// the deadline it follows, and no sooner than 50 ms before that: renewals
// within that span keep the timer where it is, and any other moves it,
// later or earlier.
TEST(Watchdog, EndsTheRunWithinItsGraceOfTheDeadline) {
    const posix::Watchdog watchdog(RunEnding{9});
    for (const int deadline_ms : {5000, 5030, 5049, 5100, 2000, 2000, 9000}) {
        posix::Watchdog::Follow(posix::Deadline(posix::kMonotonicClock, deadline_ms));
        const long fires_ms = TimerMs();
        EXPECT_LE(fires_ms, deadline_ms + posix::kWatchdogGraceMs) << deadline_ms;
        EXPECT_GE(fires_ms, deadline_ms + posix::kWatchdogGraceMs - 50 - 5) << deadline_ms;
    }
}

}  // namespace
}  // namespace clipdump::platform
