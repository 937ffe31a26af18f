#include "platform/linux/wait/watchdog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace clipdump::platform {
namespace {

// A watchdog for a wait whose end is not the run's interrupts a call that
// outlives the deadline, once it has passed, and leaves the process
// to go on: one that ended it would end this test's process, status 99.
TEST(Watchdog, ThatInterruptsLetsTheRunGoOn) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    {
        const Watchdog watchdog({.status = 99, .interrupts = true});
        Watchdog::Follow(Deadline(kMonotonicClock, 0));
        char byte;
        // Nothing is ever written: only the timer ends this read, and again
        // a second one.
        for (int read_number = 0; read_number < 2; ++read_number) {
            errno = 0;
            EXPECT_EQ(read(ends[0], &byte, 1), -1);
            EXPECT_EQ(errno, EINTR);
        }
    }
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
}  // namespace clipdump::platform
