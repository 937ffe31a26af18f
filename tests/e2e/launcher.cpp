// Starts a program as a parent may leave it, with what survives exec set up
// first:
//   clipdump_launcher SETTING... -- PROGRAM [ARG...]
// SETTING is one of
//   block=SIGNAL   SIGNAL blocked in the signal mask
//   ignore=SIGNAL  SIGNAL's disposition set to ignore
//   fsize=BYTES    the file-size limit (RLIMIT_FSIZE), soft and hard
//   as=BYTES       the address-space limit (RLIMIT_AS, ulimit -v), soft and
//                  hard
//   cgroup=FOLDER  the cgroup of that folder joined, as a container's or a
//                  service's processes are in theirs
//   timer=KIND:MS[,FIRST]  an interval timer (real, virtual or prof)
//                  firing every MS ms, the first time after FIRST ms (MS by
//                  default)
//   refuse=CALL[,CALL...][:ERRNO]  each system call named (memfd_create,
//                  splice, copy_file_range, sendfile) fails with ERRNO
//                  (EPERM, the default, or ENOSYS), as in sandboxes whose
//                  system-call filter does not know it
//   container=no-proc  a container of the cgroup joined before entered: a
//                  cgroup namespace whose root it is, the memory
//                  controller's hierarchy mounted anew where it was, as a
//                  container's is, and /proc covered by an empty tmpfs
//   container=proc-covered  /proc covered by an empty tmpfs, as in a chroot
//                  or a sandbox that has none, in a mount namespace of its
//                  own, and nothing else changed: the cgroup joined is
//                  still below the top of its hierarchy's mount
// with SIGNAL one of ALRM, PIPE, XFSZ, VTALRM, PROF. Status 127 when the
// launcher itself fails.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

int SignalNamed(const std::string& name) {
    static const struct {
        const char* name;
        int number;
    } kSignals[] = {{"ALRM", SIGALRM}, {"PIPE", SIGPIPE}, {"XFSZ", SIGXFSZ}, {"VTALRM", SIGVTALRM}, {"PROF", SIGPROF}};
    for (const auto& signal : kSignals) {
        if (name == signal.name) return signal.number;
    }
    return -1;
}

// A system-call filter, inherited across exec, that fails memfd_create.
// A system-call filter that fails each of `calls` with `error`.
bool Refuse(const std::string& calls, int error) {
    std::vector<sock_filter> filter = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
    for (std::size_t start = 0; start <= calls.size();) {
        const std::size_t comma = std::min(calls.find(',', start), calls.size());
        const std::string name = calls.substr(start, comma - start);
        long number = -1;
        if (name == "memfd_create") number = __NR_memfd_create;
        if (name == "splice") number = __NR_splice;
        if (name == "copy_file_range") number = __NR_copy_file_range;
        if (name == "sendfile") number = __NR_sendfile;
        if (number < 0) return false;
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1));
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)));
        start = comma + 1;
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool EnterContainerWithoutProc() {
    if (unshare(CLONE_NEWNS | CLONE_NEWCGROUP) != 0) return false;
    // What changes here must not reach the machine's own mounts, which may
    // share their changes; "/" itself is no mount point in a chroot.
    for (const char* point : {"/sys", "/proc"}) {
        if (mount(nullptr, point, nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    }
    // The kernel takes a hierarchy mounted again only where it is not
    // mounted already.
    const bool v2 = access("/sys/fs/cgroup/cgroup.controllers", F_OK) == 0;
    const char* point = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
    if (umount2(point, MNT_DETACH) != 0) return false;
    const bool mounted =
        v2 ? mount("cgroup2", point, "cgroup2", 0, nullptr) == 0 : mount("cgroup", point, "cgroup", 0, "memory") == 0;
    return mounted && mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

bool CoverProc() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

bool Apply(const std::string& setting) {
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = setting.substr(0, equals);
    const std::string value = setting.substr(equals + 1);
    if (key == "block" || key == "ignore") {
        const int number = SignalNamed(value);
        if (number < 0) return false;
        if (key == "ignore") return signal(number, SIG_IGN) != SIG_ERR;
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, number);
        return sigprocmask(SIG_BLOCK, &set, nullptr) == 0;
    }
    if (key == "refuse") {
        const std::size_t colon = value.find(':');
        const std::string error = colon == std::string::npos ? "EPERM" : value.substr(colon + 1);
        if (error != "EPERM" && error != "ENOSYS") return false;
        return Refuse(value.substr(0, colon), error == "EPERM" ? EPERM : ENOSYS);
    }
    if (key == "container")
        return value == "no-proc" ? EnterContainerWithoutProc() : value == "proc-covered" && CoverProc();
    if (key == "fsize" || key == "as") {
        const rlim_t bytes = std::strtoul(value.c_str(), nullptr, 10);
        const rlimit limit{bytes, bytes};
        return setrlimit(key == "fsize" ? RLIMIT_FSIZE : RLIMIT_AS, &limit) == 0;
    }
    if (key == "cgroup") {
        FILE* procs = std::fopen((value + "/cgroup.procs").c_str(), "w");
        if (procs == nullptr) return false;
        const bool joined = std::fprintf(procs, "%d\n", static_cast<int>(getpid())) > 0;
        return std::fclose(procs) == 0 && joined;
    }
    if (key == "timer") {
        const std::size_t colon = value.find(':');
        if (colon == std::string::npos) return false;
        const std::string kind = value.substr(0, colon);
        char* rest = nullptr;
        const long ms = std::strtol(value.c_str() + colon + 1, &rest, 10);
        const long first = *rest == ',' ? std::strtol(rest + 1, nullptr, 10) : ms;
        const int which = kind == "real" ? ITIMER_REAL : kind == "virtual" ? ITIMER_VIRTUAL : ITIMER_PROF;
        if (kind != "real" && kind != "virtual" && kind != "prof") return false;
        itimerval timer{};
        timer.it_interval = {ms / 1000, (ms % 1000) * 1000};
        timer.it_value = {first / 1000, (first % 1000) * 1000};
        return setitimer(which, &timer, nullptr) == 0;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        if (!Apply(argv[at])) {
            std::fprintf(stderr, "launcher: cannot apply %s\n", argv[at]);
            return 127;
        }
    }
    if (at + 1 >= argc) {
        std::fprintf(stderr, "usage: %s SETTING... -- PROGRAM [ARG...]\n", argv[0]);
        return 127;
    }
    execv(argv[at + 1], argv + at + 1);
    std::perror(argv[at + 1]);
    return 127;
}
