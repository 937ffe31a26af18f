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

// The wait on the server or the compositor itself: to connect, and for
// each exchange before the owner is asked.
inline Deadline ServerDeadline() { return Deadline(kStallTimeoutMs); }

// The wait on an owner's text, from the first request to the last byte: at
// most kFirstAnswerTimeoutMs in all until the owner's first answer, then a
// period of kStallTimeoutMs that each kMinProgressBytes more of the text
// renews.
class OwnerWait {
public:
    OwnerWait() : deadline_(kFirstAnswerTimeoutMs) {}

    // The owner's first answer: from now on, only progress extends the wait.
    void Answered() {
        if (answered_) return;
        answered_ = true;
        Renew();
    }

    // Counts `count` more bytes of the text, an answer in itself; enough of
    // them start a new period.
    void Took(std::size_t count) {
        Answered();
        taken_ += count;
        if (taken_ >= kMinProgressBytes) Renew();
    }

    // When the current wait runs out.
    const Deadline& deadline() const { return deadline_; }

private:
    void Renew() {
        deadline_ = Deadline(kStallTimeoutMs);
        taken_ = 0;
    }

    Deadline deadline_;
    bool answered_ = false;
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
