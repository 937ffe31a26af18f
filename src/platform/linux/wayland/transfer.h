// The exchanges with a compositor, and the read of the pipe that an owner
// writes its text into, with every wait one of waits.h: a round trip, and
// the pipe read to its end, its bytes kept as the text or dropped.
//
// The link to the compositor is a template parameter (a CompositorLink,
// below), and the clock that its waits read is handed to it, so that the
// unit tests can play the compositor and the owner with a script and a
// clock of their own; the tool's are WaylandClipboard and the monotonic
// clock.
#pragma once

#include <concepts>
#include <cstddef>

#include "platform/linux/wayland/pipe_text.h"
#include "platform/posix/wait/waits.h"

namespace clipdump::platform::wayland {

// What Await and Look found ready: the compositor's socket, the pipe. None
// of them once the deadline has passed; `failed` where the look itself did.
struct Ready {
    bool compositor = false;
    bool pipe = false;
    bool failed = false;
    bool any() const { return compositor || pipe; }
};

// What the exchanges need of the link to the compositor and of the pipe:
//   Sync(done): asks the compositor for an answer once it has handled every
//     request before; the answer, when its event is handled while what
//     Sync returned lives, sets `done`. Null where the request cannot be
//     made.
//   Flush(deadline): sends what is queued; false when the connection fails
//     or has no room in time.
//   Await(with_pipe, deadline): waits until the compositor's socket (and the
//     pipe, where `with_pipe`) is ready, as posix::PollUntil does.
//   Look(with_pipe): the same, without waiting.
//   DispatchReady(): reads the ready events and handles them; false when the
//     connection has failed.
//   Take(moved), Drop(moved): what the pipe holds now, into the text or
//     away; `*moved` the count of bytes it gave. Staged(): whether bytes
//     taken are still to be copied into the text (see PipeText).
template <class L>
concept CompositorLink = requires(L link, bool& done, posix::Deadline& deadline, bool with_pipe, std::size_t* moved) {
    { static_cast<bool>(link.Sync(done)) };
    { link.Flush(deadline) } -> std::same_as<bool>;
    { link.Await(with_pipe, deadline) } -> std::same_as<Ready>;
    { link.Look(with_pipe) } -> std::same_as<Ready>;
    { link.DispatchReady() } -> std::same_as<bool>;
    { link.Take(moved) } -> std::same_as<PipeText::Progress>;
    { link.Drop(moved) } -> std::same_as<PipeText::Progress>;
    { link.Staged() } -> std::same_as<bool>;
};

// Sends what is queued and handles events until `done` is set, within
// `wait`. With `taking`, the pipe's bytes are taken into the text
// meanwhile, until its end: a compositor that writes into the pipe itself,
// as KWin's bridge does, may answer nothing while the pipe is full.
template <CompositorLink Link>
bool Dispatch(Link& link, posix::Wait& wait, const bool& done, bool taking = false) {
    while (!done) {
        if (!link.Flush(wait.deadline())) return false;
        const bool staged = taking && link.Staged();
        const Ready ready = staged ? link.Look(taking) : link.Await(taking, wait.deadline());
        if (ready.failed || (!ready.any() && !staged)) return false;
        if (ready.compositor && !link.DispatchReady()) return false;
        if (staged || (taking && ready.pipe)) {
            std::size_t moved = 0;
            taking = link.Take(&moved) == PipeText::Progress::kMore;
        }
    }
    return true;
}

// Until the compositor has answered every request sent so far, within one
// ServerWait; with `taking`, as Dispatch. False when it does not in time,
// or the connection fails.
template <CompositorLink Link>
bool Roundtrip(Link& link, const posix::Clock& clock, bool taking = false) {
    posix::ServerWait wait(clock);
    bool done = false;
    const auto answer = link.Sync(done);
    return answer && Dispatch(link, wait, done, taking);
}

// Reads the pipe to its end within the owner's wait, the compositor's
// events handled meanwhile, so that its going away ends the read; the
// bytes kept as the text, or dropped. A text kept counts only once the
// compositor still answers after its end: had it gone away, the owner may
// only have been cut short.
template <CompositorLink Link>
bool ReadPipe(Link& link, const posix::Clock& clock, bool keep) {
    posix::OwnerWait wait(clock);
    for (;;) {
        // While bytes taken are still being copied, the pipe is looked at
        // again between steps, without waiting.
        const bool staged = keep && link.Staged();
        if (staged && wait.deadline().RemainingMs() == 0) return false;
        if (!staged) {
            const Ready ready = link.Await(true, wait.deadline());
            if (ready.failed || !ready.any()) return false;
            if (ready.compositor && !link.DispatchReady()) return false;
            if (!ready.pipe) continue;
        }
        std::size_t moved = 0;
        switch (keep ? link.Take(&moved) : link.Drop(&moved)) {
            case PipeText::Progress::kMore:
                if (moved != 0) wait.Took(moved);
                break;
            case PipeText::Progress::kFailed: return false;
            case PipeText::Progress::kDone: return !keep || Roundtrip(link, clock);
        }
    }
}

}  // namespace clipdump::platform::wayland
