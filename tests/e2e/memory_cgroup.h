// A memory cgroup of a test's own, for runs of the tool under a memory limit
// as a container, a service or a CI job sets one. Made as a child of the
// root of the memory controller's hierarchy, v1's or v2's, wherever it is
// mounted; removed when destroyed. Making one takes root.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace clipdump::testing {

class MemoryCgroup {
public:
    // With no limit for 0: to measure what its processes take.
    explicit MemoryCgroup(std::uint64_t limit_bytes);
    ~MemoryCgroup();
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;

    // Why it could not be made; "" when it was.
    const std::string& unavailable() const { return unavailable_; }
    // Its folder, which a process joins by writing its number to
    // cgroup.procs there (see the launcher's cgroup=).
    const std::string& folder() const { return folder_; }
    // The most that its processes have held at once, memory files
    // counted; 0 where the kernel does not tell.
    std::uint64_t Peak() const;
    // Whether its processes ever met the limit: the kernel then reclaimed,
    // or would have ended one of them.
    bool MetTheLimit() const;

private:
    bool v2_ = false;
    std::string folder_;
    std::string unavailable_;
};

// A text for the memory limits below: larger than those below it.
inline constexpr std::size_t kLimitedText = 64 << 20;

// Runs the tool with `env` under each limit that a parent may set on its
// memory, below and above a text of kLimitedText bytes that `own` puts on
// the clipboard afresh before each run; `expected` is its output. Below,
// the run gives the text up as soon as it passes the room that the limit
// leaves: nothing written, status 0, never a kill or a freeze, its limit
// never met (for ulimit -v, no more memory taken than it allows). Above,
// the text comes whole. Each run is in a cgroup of its own, which measures
// what it takes.
void ExpectMemoryLimitsKept(const std::function<void()>& own, const std::vector<std::string>& env,
                            const std::string& expected);

// The cgroup's limit below the text, in a container of that cgroup, as a
// container engine makes one: a cgroup namespace whose root it is, and no
// /proc, so that the room is read from the cgroup at the mount's top; and
// with /proc covered alone, the cgroup below the mount's top.
// Skipped where no container can be entered. Not for a sanitized build,
// whose runtime reads /proc/self/maps as it starts.
void ExpectMemoryLimitKeptInAContainer(const std::function<void()>& own, const std::vector<std::string>& env,
                                       const std::string& expected);

}  // namespace clipdump::testing
