/*
 * Forks and executes child programs with a test's choice of environment, standard streams and time
 * limit, and turns what they wrote and how they ended into checks. RunProcess holds its caller
 * until the child is reaped, while a BackgroundProcess keeps its child and pipe as long as the
 * object lives. The rest builds on these two: AnswersEventually repeats RunProcess, HostileServer
 * waits for its BackgroundProcess to print "ready" before it reads an address, and
 * ExpectNotReachedInTime times RunProcess against such a server. A program that cannot be executed
 * shows as status 127.
 */
#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "e2e_files.h"

extern char** environ;

namespace clipdump::testing {

namespace {

// Monotonic, so that a change of the wall clock during a run moves neither a deadline nor a
// measured time.
double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The environment with `extra` entries in place of any of the same name.
// The test's environment with `extra` added, less whatever would lead a
// child to the clipboards of the desktop the tests run on: each test names
// the display or compositor it means.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
    // The entries of `extra` go in first and unfiltered, so a test can still name a display of its
    // own although the inherited one is dropped below.
    std::vector<std::string> merged(extra);
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const char* eq = std::strchr(*entry, '=');
        const std::string name(*entry, eq ? static_cast<std::size_t>(eq - *entry) : std::strlen(*entry));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "WAYLAND_SOCKET" || name == "XDG_RUNTIME_DIR") {
            continue;
        }
        bool replaced = false;
        // The "=" is part of the comparison, so that an extra "PATHS=x" does not replace an
        // inherited PATH.
        for (const std::string& e : extra) replaced = replaced || e.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) merged.emplace_back(*entry);
    }
    return merged;
}

// The pointers lead into `strings`, which must outlive them and stay unchanged until execve; the
// null at the end is how execve finds the end of the array.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Follows the shell's convention: a child ended by SIGKILL (9) gives 137. A child that itself
// exits with 137 looks the same.
int StatusOf(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

// In the child: puts `fd` on `target`, or closes `target` for fd -1.
void Place(int fd, int target) {
    if (fd == -1) {
        close(target);
    } else if (fd != target) {
        // The copy that dup2 makes lacks close-on-exec, so it survives execve, while the pipe ends
        // opened with O_CLOEXEC do not leak into the program.
        dup2(fd, target);
        close(fd);
    }
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    // Copies, since execve takes pointers to non-const characters. All of the arrays are built
    // before the fork, so that the child allocates nothing between fork and execve: the test may
    // have other threads, as a Yardstick has, and a lock that one of them held would stay held in
    // the child.
    std::vector<std::string> args(argv);
    std::vector<std::string> env = MergedEnvironment(options.env);
    std::vector<char*> arg_pointers = Pointers(args);
    std::vector<char*> env_pointers = Pointers(env);

    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (pipe2(err_pipe, O_CLOEXEC) != 0) return {};
    // Left at -1 for kClosed, which makes Place close descriptor 1 in the child.
    int child_out = -1;
    if (options.out == OutputTo::kPipe || options.out == OutputTo::kBrokenPipe ||
        options.out == OutputTo::kNonBlockingPipe) {
        if (pipe2(out_pipe, O_CLOEXEC) != 0) return {};
        child_out = out_pipe[1];
        // The child's end, shared with it, fails with EAGAIN whenever the
        // pipe is full.
        if (options.out == OutputTo::kNonBlockingPipe) fcntl(child_out, F_SETFL, O_NONBLOCK);
        if (options.out == OutputTo::kBrokenPipe) {
            // Closed before the fork, so that no process holds a reading end and the child's first
            // write already fails. The -1 tells the loop below that there is nothing to read.
            close(out_pipe[0]);
            out_pipe[0] = -1;
        }
    } else if (options.out == OutputTo::kFile) {
        child_out = open(options.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } else if (options.out == OutputTo::kAppendedFile) {
        child_out = open(options.out_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    } else if (options.out == OutputTo::kTerminal) {
        // Raw, so that the terminal passes the bytes as they are: no LF
        // made CR LF on their way.
        out_pipe[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (out_pipe[0] < 0 || grantpt(out_pipe[0]) != 0 || unlockpt(out_pipe[0]) != 0) return {};
        child_out = open(ptsname(out_pipe[0]), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (child_out < 0 || tcgetattr(child_out, &raw) != 0) return {};
        cfmakeraw(&raw);
        if (tcsetattr(child_out, TCSANOW, &raw) != 0) return {};
    }

    ProcessResult result;
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        Place(in, 0);
        Place(child_out, 1);
        Place(err_pipe[1], 2);
        // After the three placements, so that a test can close 0, 1 or 2 themselves and the
        // program starts without them.
        for (const int fd : options.close_fds) close(fd);
        execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        // Reached only when execve failed. _exit, unlike exit, neither runs the test's exit
        // handlers nor flushes its buffered output a second time from the child.
        _exit(127);
    }
    // The parent must let go of its copies of the writing ends: while one is open, reading never
    // comes to an end of file.
    if (child_out != -1) close(child_out);
    close(err_pipe[1]);

    // Read both pipes to their ends, or until the deadline.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    const double deadline = start + options.timeout_seconds;
    // An end is marked by fd -1, which poll ignores. A descendant that keeps a pipe open holds
    // this loop to the deadline even when the child itself has ended; `timed_out` then stays
    // false, as the child is reaped at once below.
    while ((fds[0].fd != -1 || fds[1].fd != -1) && Now() < deadline) {
        // Waits at most 100 ms at a time, so that a silent child does not keep the deadline from
        // being looked at.
        if (poll(fds, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // Any event will do, not POLLIN alone: a hang-up without data must also reach the
            // read, which then finds the end.
            if (fds[i].fd == -1 || fds[i].revents == 0) continue;
            char buffer[16384];
            // A terminal whose other side has gone says EIO, for its end.
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                // At most 16 KiB are taken every 2 ms, so a child with much to write fills the
                // pipe and meets EAGAIN.
                if (i == 0 && options.out == OutputTo::kNonBlockingPipe) usleep(2000);  // a slow reader
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    int wait_status = 0;
    // WNOHANG gives 0 while the child runs, so this asks about once a millisecond, which is also
    // how finely `seconds` is measured. After the kill the loop goes on until the child is reaped:
    // a run past its timeout ends with status 137 and `timed_out` set.
    while (waitpid(pid, &wait_status, WNOHANG) == 0) {
        if (Now() >= deadline) {
            result.timed_out = true;
            kill(pid, SIGKILL);
        }
        usleep(1000);
    }
    result.seconds = Now() - start;
    result.status = StatusOf(wait_status);
    // Descriptors are still open here only when the deadline cut the reading short.
    for (const pollfd& p : fds) {
        if (p.fd != -1) close(p.fd);
    }
    return result;
}

std::vector<std::string> ToolCommand() {
    const char* arch = std::getenv("CLIPDUMP_TOOL_ARCH");
    // An empty value counts as unset.
    if (arch == nullptr || *arch == '\0') return {CLIPDUMP_BINARY};
#ifdef CLIPDUMP_ARM64_TOOL
    if (std::string_view(arch) == "arm64") return {CLIPDUMP_QEMU_AARCH64, CLIPDUMP_ARM64_TOOL};
#endif
    // Not the tool asked for: a command that fails, so that every case does.
    return {"/nonexistent/clipdump-for-" + std::string(arch)};
}

// With settings {"block=ALRM"} the result is the launcher, "block=ALRM", "--" and the program: the
// "--" parts the settings from what is to be run.
std::vector<std::string> Launched(const std::vector<std::string>& settings, const std::string& program) {
    std::vector<std::string> argv{CLIPDUMP_LAUNCHER};
    argv.insert(argv.end(), settings.begin(), settings.end());
    argv.push_back("--");
    argv.push_back(program);
    return argv;
}

std::vector<std::string> AsCompositorUser(std::vector<std::string> argv) {
    // setpriv executes the command in its own place, so the process id that a caller signals and
    // waits for is the command's. The supplementary groups are cleared because changing the user
    // and group ids alone would leave it root's.
    if (geteuid() == 0)
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return argv;
}

std::unique_ptr<BackgroundProcess> FocusedX11Window(const std::vector<std::string>& env) {
    const std::string script =
        ReadableTempFile("window.tcl", "pack [button .b -text clipdump]\nfocus -force .b\nputs ready\nflush stdout\n");
    // The script flushes after "ready", since Tcl buffers output to a pipe and the line would
    // otherwise stay in the window's process.
    auto window = std::make_unique<BackgroundProcess>(AsCompositorUser({"/usr/bin/wish", script}), env);
    if (window->WaitForLine("ready")) return window;
    ADD_FAILURE() << "no X11 window";
    return nullptr;
}

// The deadline is looked at only between askings, so a slow `done` can overrun it: with the 5 s
// runs of AnswersEventually, the whole may take about 35 s.
bool Eventually(const std::function<bool()>& done) {
    const double deadline = Now() + 30;
    while (Now() < deadline) {
        if (done()) return true;
        usleep(50000);
    }
    return false;
}

bool AnswersEventually(const std::vector<std::string>& ask, const std::vector<std::string>& env,
                       const std::function<bool(const ProcessResult&)>& answered) {
    return Eventually([&] {
        const ProcessResult r = RunProcess(ask, {.env = env, .timeout_seconds = 5});
        return answered ? answered(r) : r.status == 0;
    });
}

// A last progress at 0.8 s should end the run at about 3.8 s. The upper bound of 6 s leaves room
// for progress within the first second, the 3 s of stall, and about 2 s of a loaded machine.
void ExpectEndedOneStallAfterProgress(const ProcessResult& r, const std::string& what) {
    // The last progress comes after the start; the owners here make it
    // within a second of it.
    EXPECT_GE(r.seconds, 3.0) << what << ": it gave up before the stall period had passed";
    EXPECT_LT(r.seconds, 6.0) << what << ": it waited longer than the stall period";
}

// Only standard input and output are replaced; standard error stays the test's own, so the child's
// complaints appear in the test's log.
BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<std::string> args(argv);
    std::vector<std::string> merged = MergedEnvironment(env);
    std::vector<char*> arg_pointers = Pointers(args);
    std::vector<char*> env_pointers = Pointers(merged);
    int out_pipe[2];
    // Without a pipe nothing is started: `pid_` and `out_fd_` stay -1, Running() says no, and
    // WaitForLine runs to its timeout, as poll ignores the descriptor.
    if (pipe2(out_pipe, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        Place(open("/dev/null", O_RDONLY), 0);
        Place(out_pipe[1], 1);
        execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
        _exit(127);
    }
    close(out_pipe[1]);
    out_fd_ = out_pipe[0];
}

// Waits without a limit after SIGTERM, so a program run this way must end on that signal.
BackgroundProcess::~BackgroundProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ != -1) close(out_fd_);
}

// Consumes what it reads: lines before the match are dropped, and those after it stay in
// `pending_` for the next call. With "a\nready\nb\n" pending, a wait for "ready" leaves "b\n".
// False at the timeout, or as soon as the output ends.
bool BackgroundProcess::WaitForLine(const std::string& line, double timeout_seconds) {
    const double deadline = Now() + timeout_seconds;
    while (Now() < deadline) {
        std::size_t newline;
        while ((newline = pending_.find('\n')) != std::string::npos) {
            const std::string got = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            if (got == line) return true;
        }
        pollfd p{out_fd_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(out_fd_, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
    return false;
}

// Keeps reading until the time is up or the output ends, then splits what has gathered, including
// lines left over by an earlier WaitForLine. An unfinished last line stays in `pending_`.
std::vector<std::string> BackgroundProcess::LinesWithin(double seconds) {
    const double deadline = Now() + seconds;
    for (;;) {
        const double left = deadline - Now();
        pollfd p{out_fd_, POLLIN, 0};
        // The added millisecond makes up for the truncation: with 0.4 ms left, a timeout of 0
        // would return at once and end the wait early.
        if (left <= 0 || poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(out_fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<std::string> lines;
    std::size_t newline;
    while ((newline = pending_.find('\n')) != std::string::npos) {
        lines.push_back(pending_.substr(0, newline));
        pending_.erase(0, newline + 1);
    }
    return lines;
}

bool BackgroundProcess::Running() {
    // The call that finds the child ended also reaps it, after which the system may give its
    // number to another process. Setting `pid_` to -1 keeps the destructor from signalling that
    // one.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
}

HostileServer::HostileServer(const std::string& script, const std::string& mode) {
    char folder[] = "/tmp/clipdump-hostile.XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    process_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{"/usr/bin/python3", script, mode, folder_});
    // The address is read only after "ready"; without that line it stays empty, which is how
    // callers learn that the server did not start.
    if (process_->WaitForLine("ready")) address_ = FirstLineOf(folder_ + "/address");
}

HostileServer::~HostileServer() {
    // The server is ended and waited for before its files go, so that it cannot make one anew and
    // leave rmdir with a folder that is not empty.
    process_.reset();
    if (folder_.empty()) return;
    for (const char* file : {"/address", "/hostile-wayland"}) unlink((folder_ + file).c_str());
    rmdir(folder_.c_str());
}

namespace {

// What a compositor offered, and the manager the tool bound: "ext", "wlr",
// or "X11" for none.
struct ReadThrough {
    bool offers_ext = false;
    bool offers_wlr = false;
    std::string bound;
};

ReadThrough ObserveRead(const std::vector<std::string>& env) {
    std::vector<std::string> debug = env;
    debug.push_back("WAYLAND_DEBUG=1");
    const ProcessResult r = RunProcess({CLIPDUMP_BINARY}, {.env = debug});
    ReadThrough seen;
    std::istringstream lines(r.err);
    // Works on the text of the log: a line with ".global(" is the compositor's announcement, one
    // with ".bind(" the tool's choice. Matching from the dot on leaves out the object's name and
    // number.
    for (std::string line; std::getline(lines, line);) {
        const bool global = line.find(".global(") != std::string::npos;
        const bool bind = line.find(".bind(") != std::string::npos;
        // The quotes belong to the search, so that only the whole interface name matches.
        for (const auto& [name, protocol] : {std::pair{"\"ext_data_control_manager_v1\"", "ext"},
                                             std::pair{"\"zwlr_data_control_manager_v1\"", "wlr"}}) {
            if (line.find(name) == std::string::npos) continue;
            if (global) (std::string(protocol) == "ext" ? seen.offers_ext : seen.offers_wlr) = true;
            if (bind) seen.bound = protocol;
        }
    }
    if (seen.bound.empty()) seen.bound = "X11";
    return seen;
}

// What the compositor of `version` must be read through.
std::string ExpectedReadThrough(const std::string& version) {
    // "KWin 6.7.4" is read as KWin, 6 and 7, and the rest is left. The parts are compared as whole
    // numbers, so sway 1.9 comes before 1.11, which it would not as a decimal.
    std::istringstream words(version);
    std::string name;
    int major = 0;
    int minor = 0;
    char dot = 0;
    words >> name >> major >> dot >> minor;
    if (name == "KWin") return major > 6 || (major == 6 && minor >= 5) ? "ext" : "wlr";
    if (name == "sway") return major > 1 || (major == 1 && minor >= 11) ? "ext" : "wlr";
    // labwc 0.9 came with wlroots 0.19, and ext (Debian testing has 0.20).
    if (name == "labwc") return major > 0 || minor >= 9 ? "ext" : "wlr";
    return "X11";
}

void NoteReadThrough(const std::string& version, const std::string& through) {
    const char* folder = std::getenv("CLIPDUMP_FOUND_DIR");
    if (folder == nullptr || *folder == '\0') return;
    // "sway 1.12" is noted in the file "sway"; a later note for the same compositor replaces it.
    std::string file = version.substr(0, version.find(' '));
    std::ofstream(std::string(folder) + "/" + file) << version << " (" << through << ")\n";
}

}  // namespace

std::string NotHere(const std::string& why) {
    const char* folder = std::getenv("CLIPDUMP_NOT_HERE_DIR");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (folder != nullptr && *folder != '\0' && test != nullptr) {
        const std::string name = std::string(test->test_suite_name()) + "." + test->name();
        std::string file = name;
        // Names of parameterized tests hold slashes, which a file name cannot: "A/B.C/0" is noted
        // in "A_B.C_0", with the real name kept inside.
        for (char& c : file) {
            if (c == '/') c = '_';
        }
        std::ofstream(std::string(folder) + "/" + file) << why << '\t' << name << '\n';
    }
    return "not possible on this machine: " + why;
}

void ExpectReadThroughWhatItOffers(const std::string& version, const std::vector<std::string>& env) {
    const std::string expected = ExpectedReadThrough(version);
    const ReadThrough seen = ObserveRead(env);
    // Two separate checks, so that a compositor offering something unexpected is told apart from a
    // tool that chose wrongly. Where both managers are offered, ext counts.
    EXPECT_EQ(seen.offers_ext ? "ext" : seen.offers_wlr ? "wlr" : "X11", expected) << version << " offers otherwise";
    EXPECT_EQ(seen.bound, expected) << version << " was read through another";
    NoteReadThrough(version, seen.bound);
}

}  // namespace clipdump::testing

namespace clipdump::testing {

std::vector<std::string> StoppedAWhile(const std::vector<std::string>& argv, double after_seconds, double for_seconds) {
    // "stopped" becomes the shell's $0, so that "$@" is exactly `argv`, with no quoting needed.
    // The final wait hands on the program's status. The shell sleeps through both periods even
    // when the program ends sooner, so the run lasts at least their sum.
    std::vector<std::string> shell = {"/bin/sh", "-c",
                                      "\"$@\" & program=$!; sleep " + std::to_string(after_seconds) +
                                          "; kill -STOP $program; sleep " + std::to_string(for_seconds) +
                                          "; kill -CONT $program; wait $program",
                                      "stopped"};
    shell.insert(shell.end(), argv.begin(), argv.end());
    return shell;
}

namespace {

// A sleep of 3 s in this process, beside a run that waits 3 s: how much
// later than that it woke is what the machine itself added at that moment.
class Yardstick {
public:
    Yardstick()
        : sleeper_([this] {
              const auto start = std::chrono::steady_clock::now();
              std::this_thread::sleep_for(std::chrono::seconds(3));
              late_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() - 3;
          }) {}
    // A thread still joinable when destroyed would end the whole test program, so a sleep that
    // nobody asked about is waited for here.
    ~Yardstick() {
        if (sleeper_.joinable()) sleeper_.join();
    }
    double SecondsLate() {
        // The join comes before the read, so that the thread has finished writing `late_`. It can
        // be called once only: a second join throws.
        sleeper_.join();
        return late_;
    }

private:
    // Must stay declared before `sleeper_`: members are initialized in this order, and the thread
    // writes here.
    double late_ = 0;
    std::thread sleeper_;
};

}  // namespace

void ExpectNotReachedInTime(const char* mode, const std::string& variable) {
    constexpr double kMachineStalled = 0.05;
    // The yardstick for starting and ending alone: an address at which there is nothing to wait
    // for. Measured once, and added to the bound of every attempt.
    const ProcessResult nothing = RunProcess({CLIPDUMP_BINARY}, {.env = {variable + "=/nonexistent"}});
    EXPECT_EQ(nothing.status, 255);
    for (int attempt = 1;; ++attempt) {
        const HostileServer server(CLIPDUMP_HOSTILE_SERVER, mode);
        if (server.address().empty()) {
            ADD_FAILURE() << mode << " did not start";
            return;
        }
        // Started right before the run, so that the sleep and the run's own 3 s wait meet the same
        // load.
        Yardstick yardstick;
        const ProcessResult r =
            RunProcess({CLIPDUMP_BINARY}, {.env = {variable + "=" + server.address()}, .timeout_seconds = 20});
        const double late = yardstick.SecondsLate();
        EXPECT_EQ(r.status, 255) << mode;
        EXPECT_EQ(r.out, "") << mode;
        EXPECT_EQ(r.err, "Can't Open Clipboard.\n") << mode;
        // If the run that waits on nothing took 0.1 s, the limit is 3.35 s: 3.3 s passes. The
        // status and output are checked above on every attempt, so a new timing never excuses a
        // wrong answer.
        if (r.seconds < kReachBound + nothing.seconds) return;
        // With a sleep 0.02 s late the machine is no excuse, and the overrun fails at once; with
        // one 0.2 s late the run is repeated against a new server, until the third attempt fails
        // regardless.
        if (late < kMachineStalled || attempt == 3) {
            ADD_FAILURE() << mode << " took " << r.seconds << " s, past " << kReachBound + nothing.seconds
                          << " s, where a run that waits on nothing took " << nothing.seconds
                          << " s and a sleep of 3 s beside it woke " << late << " s late";
            return;
        }
        std::printf("%s: %.3f s, timed again: a sleep of 3 s beside it woke %.3f s late\n", mode, r.seconds, late);
    }
}

}  // namespace clipdump::testing
