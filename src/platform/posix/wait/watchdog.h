// The backstop behind every bounded wait of a POSIX clipboard.
//
// The clipboards' own waits are polls with a deadline, but some waits happen
// inside a library, out of their reach: libxcb reading a connection's setup,
// or the rest of a reply that has begun to arrive; connect() to a socket
// whose backlog is full. While a Watchdog is in force, a timer follows the
// deadline of the wait in progress (each wait of waits.h points it at its
// own) and, should a wait outlive it by kWatchdogGraceMs (never more; up to
// 50 ms less, which spares a setting of the timer for each renewal and
// leaves the process the time to end), ends
// the process as that wait would have ended the run: with the given status,
// after the given message on standard error; or, where the run goes on
// past that wait, interrupts it. A SIGALRM that comes before the timer is
// due (another process's, a parent's) changes nothing but the call it
// interrupts. Its signal handler only writes and exits, or does nothing, so
// it is safe wherever it lands, and the process stays single-threaded.
//
// Its _exit runs no destructor. What a clipboard holds must therefore go
// with the process by itself: descriptors, sockets, memory and memory
// files do. Anything that would outlive it (a terminal's mode that a
// terminal's clipboard sets, a file left on disk) is not changed while a
// watchdog that ends the run is in force.
#pragma once

#include "platform/posix/wait/deadline.h"
#include "status.h"

namespace clipdump::posix {

// Long enough that the tool's own polls always see a deadline pass first.
inline constexpr int kWatchdogGraceMs = 250;

class Watchdog {
public:
    // In force until destroyed; the timer runs only once Follow is called.
    // One at a time. When it fires, the run ends as `ending` says, its
    // message (if any) written as it is on `message_fd`.
    explicit Watchdog(const RunEnding& ending, int message_fd = 2) : Watchdog(ending, message_fd, false) {}
    // One for a wait whose end is not the run's (a compositor not reached,
    // after which X11 is tried): the call in progress is interrupted once
    // the deadline has passed, and again every kWatchdogGraceMs, until the
    // caller, its deadline passed, goes on. Should the process merely not
    // have run in the meantime, as on a busy machine, it goes on as it
    // would have.
    static Watchdog Interrupting() { return Watchdog({0}, 2, true); }
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // From now on the timer follows `deadline`; nothing while no watchdog
    // is in force. Called by the waits alone.
    static void Follow(const Deadline& deadline);
    // While this watchdog is in force, a wait that it interrupts also shuts
    // `socket` down (-1 for none). For a connection whose waits are inside
    // a library.
    static void ShutsDown(int socket);

private:
    Watchdog(const RunEnding& ending, int message_fd, bool interrupts);
};

// Stops the interval timers that a parent may have left running across
// exec: by default their signals end the process, and SIGALRM would fire a
// watchdog early. Called before anything waits.
void StopInheritedTimers();

}  // namespace clipdump::posix
