// How long the Linux clipboards may keep the tool waiting on an owner or a
// server, and the deadline that bounds each wait.
//
// Two limits apply to every transfer. Until the owner's first answer (the
// first value of text, the start of an incremental transfer, or the end of
// the data) the run waits at most kFirstAnswerTimeoutMs in all, however many
// requests that takes: an owner may take seconds to prepare a large text
// before it sends any of it. From then on, every kStallTimeoutMs must bring
// at least kMinProgressBytes more of the text, or its end: an owner that
// trickles a byte at a time cannot hold the run for ever. Connecting to a
// display or a compositor also has kStallTimeoutMs. A wait that runs out
// ends the run; nothing is asked again.
#pragma once

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace clipdump::platform {

inline constexpr int kFirstAnswerTimeoutMs = 10000;
inline constexpr int kStallTimeoutMs = 3000;
// Tk's INCR chunk, the smallest that a real owner sends in one step.
inline constexpr std::size_t kMinProgressBytes = 4000;

// A point `timeout_ms` after its creation, on the monotonic clock.
class Deadline {
public:
    explicit Deadline(int timeout_ms) : end_ms_(NowMs() + timeout_ms) {}

    int RemainingMs() const {
        const std::int64_t left = end_ms_ - NowMs();
        return left > 0 ? static_cast<int>(left) : 0;
    }

private:
    static std::int64_t NowMs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
    }

    std::int64_t end_ms_;
};

// The limit on a transfer after the owner's first answer: it runs out
// unless each kStallTimeoutMs brings kMinProgressBytes more.
class ProgressDeadline {
public:
    ProgressDeadline() : deadline_(kStallTimeoutMs) {}

    // Counts `count` more bytes of the text; enough of them start a new
    // period.
    void Took(std::size_t count) {
        taken_ += count;
        if (taken_ < kMinProgressBytes) return;
        deadline_ = Deadline(kStallTimeoutMs);
        taken_ = 0;
    }

    const Deadline& deadline() const { return deadline_; }

private:
    Deadline deadline_;
    std::size_t taken_ = 0;  // in the current period
};

// poll() until one of `fds` is ready or the deadline passes, across signals.
// The count of ready descriptors; 0 when the deadline passed, -1 on failure.
inline int PollUntil(pollfd* fds, nfds_t count, const Deadline& deadline) {
    for (;;) {
        const int ready = poll(fds, count, deadline.RemainingMs());
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

}  // namespace clipdump::platform
