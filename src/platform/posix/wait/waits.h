// How long a clipboard (Wayland's, X11's) may keep the tool waiting on an
// owner or a server, as the waits that hold each bound.
//
// Two limits apply to every transfer. Until the owner's first answer (the
// first value of text, the start of an incremental transfer, or the end of
// the data) the run waits at most kFirstAnswerTimeoutMs in all, however many
// requests that takes: an owner may take seconds to prepare a large text
// before it sends any of it. From then on, every kStallTimeoutMs must bring
// at least kMinProgressBytes more of the text, or its end: an owner that
// trickles a byte at a time cannot hold the run for ever. Connecting to a
// display or a compositor, and each exchange with it before the owner is
// asked, also has kStallTimeoutMs. A wait that runs out ends the run;
// nothing is asked again.
//
// A wait keeps its own bound: made or renewed, it points the watchdog's
// timer at its deadline (see watchdog.h), so that a wait inside a library
// is held to the same bound as the tool's own polls. Waits nest as the
// scopes that hold them: one made inside another is in force until it
// goes, and then points the watchdog back at the one it displaced. Every
// wait is handed the clock it reads.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/posix/wait/deadline.h"
#include "platform/posix/wait/watchdog.h"

namespace clipdump::posix {

inline constexpr int kFirstAnswerTimeoutMs = 10000;
inline constexpr int kStallTimeoutMs = 3000;
// Tk's INCR chunk, the smallest that a real owner sends in one step.
inline constexpr std::size_t kMinProgressBytes = 4000;

class Wait {
public:
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    // When the wait runs out, as it stands now, and whether its last look
    // has been taken (see PollUntil).
    Deadline& deadline() { return deadline_; }

protected:
    Wait(const Clock& clock, int timeout_ms)
        : deadline_(clock, timeout_ms), displaced_(std::exchange(innermost_, this)) {
        Watchdog::Follow(deadline_);
    }
    ~Wait() {
        innermost_ = displaced_;
        if (displaced_ != nullptr) Watchdog::Follow(displaced_->deadline_);
    }

    void Restart(int timeout_ms) {
        deadline_ = Deadline(deadline_.clock(), timeout_ms);
        if (innermost_ == this) Watchdog::Follow(deadline_);
    }

private:
    Deadline deadline_;
    Wait* const displaced_;
    // The wait in force; none outside every wait. The process is single-threaded.
    static inline Wait* innermost_ = nullptr;
};

// The wait on the server or the compositor itself: to connect, or for one
// exchange before the owner is asked.
class ServerWait : public Wait {
public:
    explicit ServerWait(const Clock& clock) : Wait(clock, kStallTimeoutMs) {}
};

// The wait on an owner's text, from the first request to the last byte: at
// most kFirstAnswerTimeoutMs in all until the owner's first answer, then a
// period of kStallTimeoutMs that each kMinProgressBytes more of the text
// renews.
class OwnerWait : public Wait {
public:
    explicit OwnerWait(const Clock& clock) : Wait(clock, kFirstAnswerTimeoutMs) {}

    // The owner's first answer: from now on, only progress extends the wait.
    void Answered() {
        if (answered_) return;
        answered_ = true;
        Renew();
    }

    // Counts `count` more bytes of the text; enough of them start a new
    // period. Bytes that are the owner's first answer start the first
    // period, and count for none: the period is what comes after them.
    void Took(std::size_t count) {
        if (!answered_) {
            Answered();
            return;
        }
        taken_ += count;
        if (taken_ >= kMinProgressBytes) Renew();
    }

private:
    void Renew() {
        Restart(kStallTimeoutMs);
        taken_ = 0;
    }

    bool answered_ = false;
    std::size_t taken_ = 0;  // in the current period
};

}  // namespace clipdump::posix
