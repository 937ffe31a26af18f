#include "memory_cgroup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "e2e_files.h"
#include "process.h"

namespace clipdump::testing {

using namespace std::string_literals;

namespace {

// The whole of a file of the kernel's, whose size it does not tell.
std::string ReadKernelFile(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool WriteTo(const std::string& path, const std::string& value) {
    std::ofstream file(path);
    file << value;
    file.flush();
    return static_cast<bool>(file);
}

std::uint64_t NumberIn(const std::string& path) {
    std::istringstream text(ReadKernelFile(path));
    std::uint64_t number = 0;
    text >> number;
    return number;
}

// The value of `key` in a file of "key value" lines.
std::uint64_t ValueIn(const std::string& path, const std::string& key) {
    std::istringstream lines(ReadKernelFile(path));
    std::string name;
    std::uint64_t value = 0;
    while (lines >> name >> value) {
        if (name == key) return value;
    }
    return 0;
}

// Whether the comma-separated `list` holds `item`.
bool HasItem(const std::string& list, const std::string& item) {
    std::istringstream items(list);
    std::string found;
    while (std::getline(items, found, ',')) {
        if (found == item) return true;
    }
    return false;
}

// Whether the space-separated `text` holds `word`.
bool HasWord(const std::string& text, const std::string& word) {
    std::istringstream words(text);
    std::string found;
    while (words >> found) {
        if (found == word) return true;
    }
    return false;
}

}  // namespace

MemoryCgroup::MemoryCgroup(std::uint64_t limit_bytes) {
    if (geteuid() != 0) {
        unavailable_ = "a memory cgroup takes root to make";
        return;
    }
    // Where the memory controller's hierarchy is mounted: v1's own, else
    // v2's, where it offers memory.
    std::istringstream mounts(ReadKernelFile("/proc/self/mountinfo"));
    std::string line;
    std::string mount;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string field[5];
        for (std::string& f : field) fields >> f;
        std::string rest;
        while (fields >> rest && rest != "-") {
        }
        std::string type, source, options;
        fields >> type >> source >> options;
        if (type == "cgroup" && HasItem(options, "memory")) {
            mount = field[4];
            v2_ = false;
            break;
        }
        if (type == "cgroup2" && mount.empty() && HasWord(ReadKernelFile(field[4] + "/cgroup.controllers"), "memory")) {
            mount = field[4];
            v2_ = true;
        }
    }
    if (mount.empty()) {
        unavailable_ = "no memory cgroup hierarchy is mounted";
        return;
    }
    static std::atomic<int> made{0};
    const std::string folder = mount + "/clipdump-test-" + std::to_string(getpid()) + "-" + std::to_string(made++);
    if (v2_) WriteTo(mount + "/cgroup.subtree_control", "+memory");
    if (mkdir(folder.c_str(), 0755) != 0) {
        // In the user's words, and the same for every test, which the
        // summary groups by it.
        unavailable_ = errno == EROFS || errno == EACCES || errno == EPERM
                           ? "a memory cgroup cannot be made: " + mount + " is read-only here, as in a container"
                           : "a memory cgroup cannot be made in " + mount + ": " + std::strerror(errno);
        return;
    }
    folder_ = folder;
    if (limit_bytes == 0) return;
    if (!WriteTo(folder_ + (v2_ ? "/memory.max" : "/memory.limit_in_bytes"), std::to_string(limit_bytes))) {
        unavailable_ = "cannot set the limit of " + folder_;
    }
    // No swap: a limit is a limit on memory alone.
    if (v2_) {
        WriteTo(folder_ + "/memory.swap.max", "0");
    } else {
        WriteTo(folder_ + "/memory.memsw.limit_in_bytes", std::to_string(limit_bytes));
    }
}

MemoryCgroup::~MemoryCgroup() {
    if (!folder_.empty()) rmdir(folder_.c_str());
}

std::uint64_t MemoryCgroup::Peak() const {
    return NumberIn(folder_ + (v2_ ? "/memory.peak" : "/memory.max_usage_in_bytes"));
}

bool MemoryCgroup::MetTheLimit() const {
    if (v2_) return ValueIn(folder_ + "/memory.events", "max") != 0;
    return NumberIn(folder_ + "/memory.failcnt") != 0;
}

namespace {

struct Limit {
    const char* name;
    bool cgroup;  // a memory cgroup's limit; else the address space's (ulimit -v)
    std::uint64_t bytes;
    bool whole;
    // The launcher's container= where the run has no /proc: in a container
    // of its cgroup (no-proc), or with /proc covered alone (proc-covered).
    const char* container = nullptr;
    // Written to a file in memory (/dev/shm, a tmpfs), whose pages are
    // charged to the writer's cgroup, as the text held is.
    bool into_memory = false;
};

// A file of the test's own on /dev/shm, which has room for `bytes` more;
// "" where it has not.
std::string FileInMemory(std::uint64_t bytes) {
    struct statvfs shm{};
    if (statvfs("/dev/shm", &shm) != 0 || std::uint64_t{shm.f_bavail} * shm.f_frsize < bytes) return "";
    char path[] = "/dev/shm/clipdump-out-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return "";
    close(fd);
    return path;
}

void ExpectLimitKept(const Limit& limit, const std::function<void()>& own, const std::vector<std::string>& env,
                     const std::string& expected) {
    const MemoryCgroup cgroup(limit.cgroup ? limit.bytes : 0);
    if (!cgroup.unavailable().empty()) {
        CLIPDUMP_NOT_HERE(cgroup.unavailable());
    }
    std::vector<std::string> settings = {"cgroup=" + cgroup.folder()};
    if (!limit.cgroup) settings.push_back("as=" + std::to_string(limit.bytes));
    if (limit.container != nullptr) settings.push_back("container="s + limit.container);
    std::vector<std::string> run_env = env;
#ifdef CLIPDUMP_SANITIZED
    // The sanitizer holds what is freed (each INCR chunk's reply) in a
    // quarantine of 256 MiB, in use as far as the limit can tell.
    run_env.push_back("ASAN_OPTIONS=quarantine_size_mb=0");
#endif
    const std::string out_file = limit.into_memory ? FileInMemory(2 * expected.size()) : "";
    if (limit.into_memory && out_file.empty()) {
        CLIPDUMP_NOT_HERE("/dev/shm has no room for twice the text");
    }
    const auto run = [&](const std::vector<std::string>& run_settings) {
        own();
        if (out_file.empty()) {
            return RunProcess(Launched(run_settings, CLIPDUMP_BINARY), {.env = run_env, .timeout_seconds = 30});
        }
        ProcessResult r =
            RunProcess(Launched(run_settings, CLIPDUMP_BINARY),
                       {.env = run_env, .out = OutputTo::kFile, .out_file = out_file, .timeout_seconds = 30});
        r.out = ReadFile(out_file);
        unlink(out_file.c_str());
        return r;
    };
    const ProcessResult r = run(settings);
    EXPECT_EQ(r.status, 0) << limit.name;
    EXPECT_EQ(r.err, "") << limit.name;
    EXPECT_TRUE(r.out == (limit.whole ? expected : "")) << limit.name << ": " << r.out.size() << " bytes";
    if (limit.whole && r.seconds >= kServerWaitBound) {
        // A whole text takes as long as the machine needs to move it,
        // and a busy machine gives a sanitized build too little of a
        // core for the bound: the same text read with no limit, just
        // after, shows what the machine needed, and the limit may have
        // added no more than the bound to that.
        const MemoryCgroup unlimited(0);
        const ProcessResult free_run = run({"cgroup=" + unlimited.folder()});
        std::printf("%s: %.3f s, timed against a run with no limit: %.3f s\n", limit.name, r.seconds, free_run.seconds);
        EXPECT_TRUE(free_run.out == expected) << limit.name << ", with no limit";
        EXPECT_LT(r.seconds, free_run.seconds + kServerWaitBound) << limit.name;
    } else {
        EXPECT_LT(r.seconds, kServerWaitBound) << limit.name;
    }
    EXPECT_FALSE(cgroup.MetTheLimit()) << limit.name << ", peak " << cgroup.Peak();
    if (!limit.whole) {
        EXPECT_LE(cgroup.Peak(), limit.bytes) << limit.name << ": it took more than its limit";
    }
    ::testing::Test::RecordProperty(limit.name + std::string("_peak"), std::to_string(cgroup.Peak()));
}

}  // namespace

void ExpectMemoryLimitsKept(const std::function<void()>& own, const std::vector<std::string>& env,
                            const std::string& expected) {
    for (const Limit& limit : {
             Limit{"CgroupBelowTheText", true, 48 << 20, false},
             Limit{"CgroupAboveTheText", true, 256 << 20, true},
             Limit{"AddressSpaceBelowTheText", false, 48 << 20, false},
             Limit{"AddressSpaceAboveTheText", false, 512 << 20, true},
             // A text in a memory file is one mapping, counted once: a
             // limit of less than twice the text leaves room for it.
             Limit{"AddressSpaceUnderTwiceTheText", false, 112 << 20, true},
             // Room for the text and its copy in memory, not for two: what
             // has been written out is given back as it goes. Last, as a
             // /dev/shm too small for it skips the rest.
             Limit{"CgroupAboveTheTextWrittenIntoMemory", true, 100 << 20, true, nullptr, true},
         }) {
#ifdef CLIPDUMP_SANITIZED
        // The sanitizers' runtime reserves terabytes of address space at
        // its start: no run of theirs can have an address-space limit.
        if (!limit.cgroup) continue;
#endif
        ExpectLimitKept(limit, own, env, expected);
        if (::testing::Test::IsSkipped()) return;
    }
}

void ExpectMemoryLimitKeptInAContainer(const std::function<void()>& own, const std::vector<std::string>& env,
                                       const std::string& expected) {
    // As the launcher enters one, with nothing in it: a root without
    // CAP_SYS_ADMIN, as a container engine's is by default, cannot.
    const ProcessResult entered = RunProcess(Launched({"container=no-proc"}, "/bin/true"));
    if (entered.status != 0) {
        CLIPDUMP_NOT_HERE(
            "a container cannot be entered from here (making a mount namespace and mounting a "
            "cgroup hierarchy need CAP_SYS_ADMIN)");
    }
    ExpectLimitKept({"CgroupBelowTheTextWithoutProc", true, 48 << 20, false, "no-proc"}, own, env, expected);
    if (::testing::Test::IsSkipped()) return;
    // With no cgroup namespace, the cgroup is found below the mount's top
    // by the process it lists.
    ExpectLimitKept({"CgroupBelowTheTextWithProcCovered", true, 48 << 20, false, "proc-covered"}, own, env, expected);
}

}  // namespace clipdump::testing
