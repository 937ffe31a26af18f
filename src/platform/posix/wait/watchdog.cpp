#include "platform/posix/wait/watchdog.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace clipdump::posix {

namespace {

// What the handler says and does; set before the watchdog is in force.
RunEnding g_ending{0};
int g_message_fd = 2;
bool g_interrupts = false;
// Whether a Watchdog is in force: set once the handler is installed, and
// cleared only after the timer has been stopped.
volatile sig_atomic_t g_in_force = 0;
// The socket that an interruption shuts down; -1 for none.
volatile sig_atomic_t g_socket = -1;
// When the timer is due, on the monotonic clock, in ms; 0 while it is
// stopped. A handler that runs later than kLateMs after it did not run when
// it was due; one that runs before it was not sent by the timer (another
// process's kill, a parent's alarm) and does nothing.
volatile std::int64_t g_due_ms = 0;
constexpr std::int64_t kLateMs = 100;
// A watchdog that ends the run sets its timer kExitMs short of the wait's
// deadline and grace, the time that ending the process takes, and keeps it
// where a renewed wait moves that point later by no more than kSlackMs, as
// a transfer's progress renews its wait many times a second: it then fires
// up to kSlackMs sooner for the renewed wait, which still leaves the tool's
// own polls to see the deadline pass first, and never after its grace.
constexpr std::int64_t kExitMs = 10;
constexpr std::int64_t kSlackMs = 40;
// Whether the handler is installed: it stays for the rest of the run.
bool g_installed = false;

// The timer's own clock, whatever clock a wait reads: it runs in real time.
std::int64_t NowMs() { return kMonotonicClock.NowMs(); }

// Sets the timer to fire in `ms`, then every `then_every_ms`; 0 stops it.
// g_due_ms is set before the timer can fire, and cleared only once it is
// stopped, so that the handler never finds it stale.
void SetTimer(long ms, long then_every_ms = 0) {
    if (ms != 0) g_due_ms = NowMs() + ms;
    itimerval timer{};
    timer.it_value.tv_sec = ms / 1000;
    timer.it_value.tv_usec = (ms % 1000) * 1000;
    timer.it_interval.tv_sec = then_every_ms / 1000;
    timer.it_interval.tv_usec = (then_every_ms % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    if (ms == 0) g_due_ms = 0;
}

// Installed without SA_RESTART: a call that it lands in fails with EINTR.
void OnExpiry(int) {
    const int saved_errno = errno;
    const std::int64_t now = NowMs();
    // The timer never fires before its due time, read on the same clock:
    // a signal before it, or while the timer is stopped, is not the timer's.
    if (g_due_ms == 0 || now < g_due_ms) {
        errno = saved_errno;
        return;
    }
    const bool late = now - g_due_ms > kLateMs;
    // The next, where the timer repeats: it counts from its own expiry,
    // which this handler may run after.
    g_due_ms = late ? now : g_due_ms + kWatchdogGraceMs;
    if (late) {
        if (!g_interrupts) SetTimer(kWatchdogGraceMs);
        errno = saved_errno;
        return;
    }
    if (g_interrupts) {
        if (g_socket >= 0) shutdown(g_socket, SHUT_RDWR);
        errno = saved_errno;
        return;
    }
    if (g_ending.message != nullptr) {
        const char* in = g_ending.message;
        for (std::size_t left = std::strlen(in); left != 0;) {
            const ssize_t written = write(g_message_fd, in, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            in += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    _exit(g_ending.status);
}

}  // namespace

Watchdog::Watchdog(const RunEnding& ending, int message_fd, bool interrupts) {
    g_ending = ending;
    g_message_fd = message_fd;
    g_interrupts = interrupts;
    if (g_installed) {
        g_in_force = 1;
        return;
    }
    g_installed = true;
    struct sigaction action{};
    action.sa_handler = OnExpiry;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    // The mask survives exec: a parent that blocked SIGALRM would disarm
    // the watchdog.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigprocmask(SIG_UNBLOCK, &alarm, nullptr);
    g_in_force = 1;
}

Watchdog::~Watchdog() {
    if (g_due_ms != 0) SetTimer(0);
    g_in_force = 0;
    g_socket = -1;
}

void Watchdog::ShutsDown(int socket) {
    if (g_in_force) g_socket = socket;
}

// One that interrupts does so when the deadline passes: the call it ends
// is of no use after that, and the tool's own polls give up then too.
void Watchdog::Follow(const Deadline& deadline) {
    if (!g_in_force) return;
    if (g_interrupts) {
        SetTimer(deadline.RemainingMs() + 1, kWatchdogGraceMs);
        return;
    }
    const long after_ms = deadline.RemainingMs() + kWatchdogGraceMs - kExitMs;
    const std::int64_t due_ms = NowMs() + after_ms;
    if (g_due_ms != 0 && g_due_ms <= due_ms && due_ms - g_due_ms <= kSlackMs) return;
    SetTimer(after_ms);
}

void StopInheritedTimers() {
    const itimerval stopped{};
    for (const int timer : {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF}) setitimer(timer, &stopped, nullptr);
    // A SIGALRM that fired behind a blocked mask is still pending, and the
    // watchdog, unblocking it, would take it for its own: ignored, it is
    // dropped.
    signal(SIGALRM, SIG_IGN);
}

}  // namespace clipdump::posix
