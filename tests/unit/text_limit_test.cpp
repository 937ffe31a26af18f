#include "platform/linux/memory/text_limit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/memory/large_text.h"
#include "platform/linux/wayland/pipe_text.h"

namespace clipdump::platform {
namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// A machine's /proc and cgroup file systems in a folder of files, each
// given by its path under the folder and what it holds.
class FakeRoot {
public:
    using Files = std::vector<std::pair<std::string, std::string>>;

    explicit FakeRoot(const Files& files) {
        char folder[] = "/tmp/clipdump-room-XXXXXX";
        root_ = mkdtemp(folder);
        for (const auto& [path, content] : files) {
            for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
                mkdir((root_ + path.substr(0, slash)).c_str(), 0755);
            }
            FILE* file = std::fopen((root_ + path).c_str(), "w");
            std::fputs(content.c_str(), file);
            std::fclose(file);
        }
    }
    ~FakeRoot() {
        const std::string command = "rm -rf '" + root_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    const char* path() const { return root_.c_str(); }

private:
    std::string root_;
};

std::string Mount(const std::string& root, const std::string& point, const std::string& type,
                  const std::string& options) {
    return "30 23 0:27 " + root + " " + point + " rw,nosuid shared:9 - " + type + " " + type + " " + options + "\n";
}

const std::string kOtherMounts =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n" + Mount("/", "/sys/fs/cgroup/cpu", "cgroup", "rw,cpu");
const std::pair<std::string, std::string> kMemAvailable = {"/proc/meminfo",
                                                           "MemTotal:  16000000 kB\nMemAvailable:    1048576 kB\n"};

// What each cgroup above the process leaves counts, the least of them;
// found wherever the hierarchy is mounted, and as much of it as a
// container's mount shows.
TEST(RunLimits, MemoryIsTheLeastThatAnyCgroupAboveOrTheSystemLeaves) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::uint64_t memory;
    };
    const std::string v1 = "/sys/fs/cgroup/memory";
    const std::string v2 = "/sys/fs/cgroup";
    const std::string unlimited = "9223372036854771712\n";
    const std::string own_pid = std::to_string(getpid());
    for (const Case& c : std::vector<Case>{
             {"V1TheParentLeavesLess",
              {{"/proc/self/cgroup", "9:pids:/\n4:cpuacct,memory:/a/b\n0::/\n"},
               {"/proc/self/mountinfo", kOtherMounts + Mount("/", v1, "cgroup", "rw,memory")},
               kMemAvailable,
               {v1 + "/a/b/memory.limit_in_bytes", "104857600\n"},
               {v1 + "/a/b/memory.usage_in_bytes", "10485760\n"},
               {v1 + "/a/memory.limit_in_bytes", "52428800\n"},
               {v1 + "/a/memory.usage_in_bytes", "47185920\n"},
               {v1 + "/memory.limit_in_bytes", unlimited},
               {v1 + "/memory.usage_in_bytes", "900000000\n"}},
              5 * kMiB},
             {"V1TheCgroupItselfLeavesLess",
              {{"/proc/self/cgroup", "4:memory:/job\n"},
               {"/proc/self/mountinfo", Mount("/", v1, "cgroup", "rw,memory")},
               kMemAvailable,
               {v1 + "/job/memory.limit_in_bytes", "52428800\n"},
               {v1 + "/job/memory.usage_in_bytes", "1048576\n"}},
              49 * kMiB},
             {"V1UsageOverTheLimit",
              {{"/proc/self/cgroup", "4:memory:/job\n"},
               {"/proc/self/mountinfo", Mount("/", v1, "cgroup", "rw,memory")},
               kMemAvailable,
               {v1 + "/job/memory.limit_in_bytes", "52428800\n"},
               {v1 + "/job/memory.usage_in_bytes", "62428800\n"}},
              0},
             {"V2MaxIsNoLimit",
              {{"/proc/self/cgroup", "0::/user.slice/run.scope\n"},
               {"/proc/self/mountinfo", kOtherMounts + Mount("/", v2, "cgroup2", "rw,nsdelegate")},
               kMemAvailable,
               {v2 + "/user.slice/run.scope/memory.max", "max\n"},
               {v2 + "/user.slice/run.scope/memory.current", "4096\n"},
               {v2 + "/user.slice/memory.max", "209715200\n"},
               {v2 + "/user.slice/memory.current", "20971520\n"}},
              180 * kMiB},
             // A container's mount of its own cgroup, with no namespace of
             // its own: the process's path names the mount's root.
             {"MountOfTheCgroupItself",
              {{"/proc/self/cgroup", "4:memory:/docker/abc\n"},
               {"/proc/self/mountinfo", Mount("/docker/abc", v1, "cgroup", "ro,memory")},
               kMemAvailable,
               {v1 + "/memory.limit_in_bytes", "67108864\n"},
               {v1 + "/memory.usage_in_bytes", "0\n"}},
              64 * kMiB},
             {"EscapedMountPoint",
              {{"/proc/self/cgroup", "0::/job\n"},
               {"/proc/self/mountinfo", Mount("/", "/cg\\040roups", "cgroup2", "rw")},
               kMemAvailable,
               {"/cg roups/job/memory.max", "33554432\n"},
               {"/cg roups/job/memory.current", "0\n"}},
              32 * kMiB},
             {"NoCgroupMountedIsTheSystemsMemory",
              {{"/proc/self/cgroup", "4:memory:/job\n0::/\n"}, {"/proc/self/mountinfo", kOtherMounts}, kMemAvailable},
              1024 * kMiB},
             // Without /proc, the cgroups at the top of the usual mounts.
             {"NoProcIsTheV2MountsTop",
              {{v2 + "/memory.max", "50331648\n"}, {v2 + "/memory.current", "1048576\n"}},
              47 * kMiB},
             {"NoProcIsTheV1MountsTop",
              {{v1 + "/memory.limit_in_bytes", "50331648\n"}, {v1 + "/memory.usage_in_bytes", "0\n"}},
              48 * kMiB},
             // Nor where the cgroup is below it: the one whose
             // cgroup.procs lists the process, and those above it.
             {"NoProcIsTheV1CgroupThatListsTheProcess",
              {{v1 + "/cgroup.procs", "1\n"},
               {v1 + "/memory.limit_in_bytes", unlimited},
               {v1 + "/other/cgroup.procs", "2\n3\n"},
               {v1 + "/other/memory.limit_in_bytes", "1048576\n"},
               {v1 + "/other/memory.usage_in_bytes", "0\n"},
               {v1 + "/a/cgroup.procs", ""},
               {v1 + "/a/memory.limit_in_bytes", "104857600\n"},
               {v1 + "/a/memory.usage_in_bytes", "0\n"},
               {v1 + "/a/b/cgroup.procs", "7\n" + own_pid + "\n"},
               {v1 + "/a/b/memory.limit_in_bytes", "50331648\n"},
               {v1 + "/a/b/memory.usage_in_bytes", "0\n"}},
              48 * kMiB},
             {"NoProcIsTheV2CgroupThatListsTheProcess",
              {{v2 + "/cgroup.procs", "1\n"},
               {v2 + "/job/cgroup.procs", own_pid + "\n"},
               {v2 + "/job/memory.max", "33554432\n"},
               {v2 + "/job/memory.current", "1048576\n"}},
              31 * kMiB},
             {"NothingReadableIsNoLimit", {}, kNoLimit},
             // v1's "no limit" limits nothing, even where its usage cannot
             // be read; a limit whose usage cannot be read leaves nothing.
             {"V1NoLimitWithoutItsUsage",
              {{"/proc/self/cgroup", "4:memory:/job\n"},
               {"/proc/self/mountinfo", Mount("/", v1, "cgroup", "rw,memory")},
               kMemAvailable,
               {v1 + "/job/memory.limit_in_bytes", unlimited}},
              1024 * kMiB},
             {"V1LimitWithoutItsUsage",
              {{"/proc/self/cgroup", "4:memory:/job\n"},
               {"/proc/self/mountinfo", Mount("/", v1, "cgroup", "rw,memory")},
               kMemAvailable,
               {v1 + "/job/memory.limit_in_bytes", "52428800\n"}},
              0},
         }) {
        const FakeRoot root(c.files);
        EXPECT_EQ(ReadRunLimits(root.path(), kNoLimit).memory, c.memory) << c.name;
    }
}

TEST(RunLimits, AddressSpaceIsItsLimitLessWhatIsMappedNow) {
    const FakeRoot root(FakeRoot::Files{{"/proc/self/statm", "1000 200 100 10 0 300 0\n"}});
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(ReadRunLimits(root.path(), 1 << 30).address_space, (1 << 30) - 1000 * page);
    EXPECT_EQ(ReadRunLimits(root.path(), 1000 * page - 1).address_space, 0u);
    EXPECT_EQ(ReadRunLimits(root.path(), kNoLimit).address_space, kNoLimit);
}

// A memory file's text counts once against memory and the address space;
// a text on the heap that came from a file, twice against both.
TEST(TextLimit, IsWhatTheLimitsLeaveLessHeadroom) {
    struct Case {
        const char* name;
        RunLimits limits;
        std::size_t once;
        std::size_t twice;
    };
    const std::size_t most = TextBlock::kMaxTextLength;
    for (const Case& c : std::vector<Case>{
             {"Unlimited", {}, most, most},
             {"Memory", {.memory = kHeadroom + 100 * kMiB}, 100 * kMiB, 50 * kMiB},
             {"AddressSpace", {.address_space = kHeadroom + 200 * kMiB}, 200 * kMiB, 100 * kMiB},
             {"Both", {kHeadroom + 60 * kMiB, kHeadroom + 100 * kMiB}, 60 * kMiB, 30 * kMiB},
             {"BelowTheHeadroom", {.memory = kHeadroom - 1}, 0, 0},
             {"MoreThan4GiB", {.memory = kHeadroom + (std::uint64_t{16} << 30)}, most, most},
         }) {
        TextLimit limit(BytesWithin(c.limits));
        EXPECT_EQ(limit.Longest(0, 1), c.once) << c.name;
        EXPECT_EQ(limit.Longest(0, 2), c.twice) << c.name;
    }
}

// A text that passes its limit is given up as soon as it does, wherever it
// is held: in the file or a block of its own (held once), on the heap after
// the file was refused (held twice there), or in a heap block held once;
// one that fits comes whole. Every holder sees the one limit.
TEST(TextLimit, ATextPastItIsGivenUpAtOnce) {
    TextLimit limit(1000);
    const std::string text(1000, 'r');

    for (const LargeText::Place place : {LargeText::Place::kMemoryFile, LargeText::Place::kPageBlock}) {
        LargeText fits(limit, place, 0);
        EXPECT_TRUE(fits.Append(text.data(), 1000));
        EXPECT_TRUE(fits.Finish());
        EXPECT_EQ(fits.view().size, 1001u);

        LargeText past(limit, place, 0);
        EXPECT_TRUE(past.Append(text.data(), 999));
        EXPECT_FALSE(past.Append(text.data(), 2));
        EXPECT_EQ(past.length(), 999u);
    }

    TextBlock twice(limit, 2);
    EXPECT_TRUE(twice.Append(text.data(), 500));
    EXPECT_FALSE(twice.Append(text.data(), 1));
    EXPECT_EQ(twice.Room(1), nullptr);
    TextBlock once(limit, 1);
    EXPECT_TRUE(once.Append(text.data(), 1000));
    EXPECT_FALSE(once.Append(text.data(), 1));

    // Through a pipe: one byte past the limit shows it, and the rest is not
    // waited for.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], text.data(), 1000), 1000);
    ASSERT_EQ(write(ends[1], "x", 1), 1);
    wayland::PipeText pipe_text(4096, limit);
    std::size_t moved = 0;
    EXPECT_EQ(pipe_text.Drain(ends[0], &moved), wayland::PipeText::Progress::kFailed);
    close(ends[0]);
    close(ends[1]);
}

}  // namespace
}  // namespace clipdump::platform
