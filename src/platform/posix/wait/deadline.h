// A point in time that a wait must not pass, and poll() bounded by one.
#pragma once

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace clipdump::posix {

// The time that waits read, in ms. The tool's is the monotonic clock; a
// unit test hands its waits one that it sets and moves itself, so that the
// waits' rules run in milliseconds that do not pass.
class Clock {
public:
    virtual std::int64_t NowMs() const = 0;

protected:
    ~Clock() = default;
};

// CLOCK_MONOTONIC: never set back, and not moved by a change of the time
// of day.
class MonotonicClock final : public Clock {
public:
    std::int64_t NowMs() const override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
    }
};
inline constexpr MonotonicClock kMonotonicClock;

// A point `timeout_ms` after its creation, on `clock`, which outlives it.
class Deadline {
public:
    Deadline(const Clock& clock, int timeout_ms) : clock_(&clock), end_ms_(clock.NowMs() + timeout_ms) {}

    // 0 once it has passed.
    int RemainingMs() const {
        const std::int64_t left = end_ms_ - clock_->NowMs();
        return left > 0 ? static_cast<int>(left) : 0;
    }
    const Clock& clock() const { return *clock_; }

    // Once it has passed, whether what came meanwhile has been looked at:
    // a run that was stopped, frozen or not scheduled past its deadline
    // finds its peer's answer waiting, and takes it before it gives up.
    bool Looked() const { return looked_; }
    // Marks that look taken; true the first time, false after.
    bool TakeLastLook() { return !std::exchange(looked_, true); }

private:
    const Clock* clock_;
    std::int64_t end_ms_;
    bool looked_ = false;
};

// poll() until one of `fds` is ready or the deadline passes, across signals.
// The count of ready descriptors; 0 when the deadline passed, -1 on failure.
// Once it has passed, `fds` are looked at once more, without waiting (see
// Deadline::Looked), and after that never: a peer that keeps a descriptor
// ready, with events that never end, would otherwise keep a loop of polls
// going for ever.
inline int PollUntil(pollfd* fds, nfds_t count, Deadline& deadline) {
    for (;;) {
        const int left = deadline.RemainingMs();
        if (left == 0 && !deadline.TakeLastLook()) return 0;
        const int ready = poll(fds, count, left);
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

}  // namespace clipdump::posix
