#include "platform/posix/wait/watchdog.h"

#include <gtest/gtest.h>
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
            const Watchdog watchdog = Watchdog::Interrupting();
            Watchdog::Follow(Deadline(kMonotonicClock, 0));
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

}  // namespace
}  // namespace clipdump::platform
