// How long the Linux clipboards may keep the tool waiting on an owner, and
// the deadline that bounds each wait.
//
// Two limits apply to every transfer. Until the owner's first answer (the
// first value of text, the start of an incremental transfer, or the end of
// the data) the run waits at most kFirstAnswerTimeoutMs in all, however many
// requests that takes: an owner may take seconds to prepare a large text
// before it sends any of it. From then on, each step may take at most
// kStallTimeoutMs without progress, and every chunk that arrives starts it
// afresh. A wait that runs out ends the run; nothing is asked again.
#pragma once

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

namespace clipdump::platform {

inline constexpr int kFirstAnswerTimeoutMs = 10000;
inline constexpr int kStallTimeoutMs = 3000;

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

// poll() until one of `fds` is ready or the deadline passes, across signals.
// The count of ready descriptors; 0 when the deadline passed, -1 on failure.
inline int PollUntil(pollfd* fds, nfds_t count, const Deadline& deadline) {
    for (;;) {
        const int ready = poll(fds, count, deadline.RemainingMs());
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

}  // namespace clipdump::platform
