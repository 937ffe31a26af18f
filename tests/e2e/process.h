// Running the built programs as child processes, for the end-to-end tests.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A server or peer that a test needs could not be had. Where the build was
// told that every tool of the end-to-end tests is installed (as the test
// command's builds are), that is the test's failure; elsewhere the test is
// skipped, and says why. A skip is never a pass.
#ifdef CLIPDUMP_REQUIRE_E2E
#define CLIPDUMP_UNAVAILABLE(why) FAIL() << "this build requires it, but it could not be had: " << why
#else
#define CLIPDUMP_UNAVAILABLE(why) GTEST_SKIP() << why
#endif

// What the machine itself does not let the tests make, whatever is
// installed: a memory cgroup where the cgroups are read-only, as in a
// container. The test is skipped, and says why; the test command names it
// NOT TESTED.
#define CLIPDUMP_NOT_HERE(why) GTEST_SKIP() << ::clipdump::testing::NotHere(why)

namespace clipdump::testing {

// The message of a test skipped for what the machine does not let it make;
// where CLIPDUMP_NOT_HERE_DIR names a folder, the test's name and `why` are
// noted there too, for the test command's summary to say why.
std::string NotHere(const std::string& why);

// Where a child's standard output goes.
enum class OutputTo {
    kPipe,             // captured in ProcessResult::out
    kFile,             // written to ProcessOptions::out_file
    kClosed,           // descriptor 1 closed
    kBrokenPipe,       // a pipe whose reader has gone away
    kNonBlockingPipe,  // captured through a non-blocking pipe, read slowly
    kAppendedFile,     // appended to ProcessOptions::out_file (>>), which is kept
    kTerminal,         // captured through a terminal in raw mode
};

struct ProcessOptions {
    std::vector<std::string> env;  // NAME=VALUE entries added to the environment
    OutputTo out = OutputTo::kPipe;
    std::string out_file;        // for OutputTo::kFile (/dev/full will do) and kAppendedFile
    std::vector<int> close_fds;  // also closed in the child, e.g. 0 and 2
    double timeout_seconds = 60;
};

struct ProcessResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
    double seconds = 0;
    bool timed_out = false;
};

// Runs `argv` to its end (killing it past the timeout) and collects its
// output.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// The tool that the owners' tables run, as a command line: the one built
// beside the tests; or, where CLIPDUMP_TOOL_ARCH is arm64, the arm64
// build's that this build was configured with (CLIPDUMP_ARM64_TOOL),
// through qemu-user, against this machine's own servers.
std::vector<std::string> ToolCommand();

// The command line that starts `program` through the launcher
// (launcher.cpp), set up as a parent may leave it: `settings` such as
// "block=ALRM" or "fsize=65536".
std::vector<std::string> Launched(const std::vector<std::string>& settings, const std::string& program);

// `argv` run as the user that the compositors run as: nobody, where the
// tests run as root (sway will not run as root); else the tests' own user.
// An XWayland takes clients of its compositor's user alone.
std::vector<std::string> AsCompositorUser(std::vector<std::string> argv);

// Asks `done` again and again, 50 ms apart, until it says yes, for 30 s at
// most: how a peer that says nothing once it is ready is waited for. Whether
// it said yes. The waits for peers to be ready are generous: on a busy
// machine, under the sanitizers, a peer may take many seconds to start.
bool Eventually(const std::function<bool()>& done);

// Asks a peer (xclip -o, wl-paste) again and again, as Eventually does,
// until its answer satisfies `answered` (by default: it succeeded): how an
// owner that says nothing once it holds the clipboard is waited for. Each
// asking ends after 5 s: xclip would wait for ever on an owner that is busy
// with another reader. Whether it answered.
bool AnswersEventually(const std::vector<std::string>& ask, const std::vector<std::string>& env,
                       const std::function<bool(const ProcessResult&)>& answered = nullptr);

// The bounds that the Linux clipboards' waits set on a run, with room for
// a loaded machine: a server that does not answer holds it 3 s; an owner
// that gives no text, 10 s for its first answer and then 3 s with less than
// 4,000 bytes more.
inline constexpr double kServerWaitBound = 4.5;
// A compositor or a display that is never reached: its 3 s and the
// watchdog's 0.25 s, from connect() to the first answer.
inline constexpr double kReachBound = 3.25;
inline constexpr double kOwnerWaitBound = 14;

// A run whose owner answered and then made too little progress ends one
// stall period (3 s) after its last progress: not before, and not much
// after. Adds a failure, naming `what`, where it did not.
void ExpectEndedOneStallAfterProgress(const ProcessResult& r, const std::string& what = "");

// `argv` started through a shell that stops it (SIGSTOP) `after_seconds`
// after its start, for `for_seconds`, and lets it go on (SIGCONT): a run
// paused as by Ctrl-Z and fg, or a frozen container. Its status is the
// program's.
std::vector<std::string> StoppedAWhile(const std::vector<std::string>& argv, double after_seconds, double for_seconds);

// A program that runs beside a test until the test is done with it.
class BackgroundProcess {
public:
    // Starts `argv` with its standard output on a pipe.
    BackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Reads the child's output until a whole line equal to `line` arrives.
    bool WaitForLine(const std::string& line, double timeout_seconds = 60);
    // The whole lines of output that arrive within `seconds`, not yet read.
    std::vector<std::string> LinesWithin(double seconds);
    // Whether the child is still running.
    bool Running();

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string pending_;
};

// That the tool, run with `env`, reads the compositor of `version`
// ("KWin 6.7.4", "sway 1.12", "mutter 50.5") through what it must, from
// what it offers: KWin 6.5 and later and sway 1.11 and later offer ext,
// and are read through it; earlier KWin and sway offer wlr; mutter offers
// neither, and is read through X11, its XWayland's. Both what it offered and
// what the tool bound come from the log of Wayland messages that libwayland
// writes with WAYLAND_DEBUG=1, in a run of its own. Adds a failure where
// either is otherwise. Where CLIPDUMP_FOUND_DIR names a folder, notes there,
// for the test command's summary, what it was read through.
void ExpectReadThroughWhatItOffers(const std::string& version, const std::vector<std::string>& env);

// An X11 window of Tk's that takes the keyboard focus, as a compositor's
// bridge to XWayland may need before it takes an X11 selection over; at
// `env`'s display, as the compositor's user, until destroyed. Null, with a
// failure added to the test, when it does not come up.
std::unique_ptr<BackgroundProcess> FocusedX11Window(const std::vector<std::string>& env);

// A server that misbehaves on purpose (hostile_server.py at `script`, in
// MODE), running until it is destroyed.
class HostileServer {
public:
    HostileServer(const std::string& script, const std::string& mode);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    // Its DISPLAY or WAYLAND_DISPLAY; "" when it did not start.
    const std::string& address() const { return address_; }

private:
    std::string folder_;
    std::unique_ptr<BackgroundProcess> process_;
    std::string address_;
};

// Runs the tool against a hostile server in `mode`, its address in the
// environment variable `variable` (DISPLAY, WAYLAND_DISPLAY), which is
// never reached: 255 and the message alone, 3 s and no more after the
// run's start, within the 3 s and the watchdog's 0.25 s, past what a run
// that waits on nothing takes to start and end (the sanitizers' start, and
// their leak check at the end, in their build). On a machine that other
// work keeps busy, a process that has waited 3 s may wake a quarter of a
// second late (seen beside a loop of builds on both cores): a run past the
// bound is timed again, up to twice, where a sleep of 3 s beside it woke
// that late too, so that the bound is held on a run that the machine did
// not hold up. Adds a failure, naming `mode`, where it is not.
void ExpectNotReachedInTime(const char* mode, const std::string& variable);

}  // namespace clipdump::testing
