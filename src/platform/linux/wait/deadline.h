// A point in time that a wait must not pass, and poll() bounded by one.
#pragma once

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace clipdump::platform {

// A clock that a unit test sets and moves in place of the monotonic one,
// so that the waits' rules can be run in milliseconds that do not pass;
// null in the tool.
struct TestClock {
    std::int64_t now_ms = 0;
};
inline TestClock* g_test_clock = nullptr;

// A point `timeout_ms` after its creation, on the monotonic clock.
class Deadline {
public:
    explicit Deadline(int timeout_ms) : end_ms_(NowMs() + timeout_ms) {}

    // 0 once it has passed.
    int RemainingMs() const {
        const std::int64_t left = end_ms_ - NowMs();
        return left > 0 ? static_cast<int>(left) : 0;
    }

    // Once it has passed, whether what came meanwhile has been looked at:
    // a run that was stopped, frozen or not scheduled past its deadline
    // finds its peer's answer waiting, and takes it before it gives up.
    bool Looked() const { return looked_; }
    // Marks that look taken; true the first time, false after.
    bool TakeLastLook() const { return !std::exchange(looked_, true); }

private:
    static std::int64_t NowMs() {
        if (g_test_clock != nullptr) return g_test_clock->now_ms;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
    }

    std::int64_t end_ms_;
    mutable bool looked_ = false;
};

// poll() until one of `fds` is ready or the deadline passes, across signals.
// The count of ready descriptors; 0 when the deadline passed, -1 on failure.
// Once it has passed, `fds` are looked at once more, without waiting (see
// Deadline::Looked), and after that never: a peer that keeps a descriptor
// ready, with events that never end, would otherwise keep a loop of polls
// going for ever.
inline int PollUntil(pollfd* fds, nfds_t count, const Deadline& deadline) {
    for (;;) {
        const int left = deadline.RemainingMs();
        if (left == 0 && !deadline.TakeLastLook()) return 0;
        const int ready = poll(fds, count, left);
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

}  // namespace clipdump::platform
