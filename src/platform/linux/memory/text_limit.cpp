#include "platform/linux/memory/text_limit.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/linux/memory/text_block.h"
#include "platform/linux/string_part.h"
#include "platform/posix/file_descriptor.h"

namespace clipdump::platform {

namespace {

// A file read line by line through a buffer of its own. A line longer than
// the buffer is skipped: none that matters here is.
class LineReader {
public:
    explicit LineReader(const char* path) : file_(open(path, O_RDONLY | O_CLOEXEC)) {}

    // Whether the file could be opened.
    bool opened() const { return static_cast<bool>(file_); }
    // The next line, without its LF, valid until the next call; false at
    // the end.
    bool Next(std::string_view* line);

private:
    posix::FileDescriptor file_;
    char buffer_[4096];
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool skipping_ = false;  // the rest of a line too long to hold
};

bool LineReader::Next(std::string_view* line) {
    for (;;) {
        const auto* newline = static_cast<const char*>(std::memchr(buffer_ + start_, '\n', end_ - start_));
        if (newline != nullptr) {
            const std::string_view found(buffer_ + start_, static_cast<std::size_t>(newline - (buffer_ + start_)));
            start_ = static_cast<std::size_t>(newline - buffer_) + 1;
            if (skipping_) {
                skipping_ = false;
                continue;
            }
            *line = found;
            return true;
        }
        if (start_ == 0 && end_ == sizeof buffer_) {
            skipping_ = true;
            end_ = 0;
        } else {
            std::memmove(buffer_, buffer_ + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        const ssize_t count = !file_ ? 0 : read(file_.get(), buffer_ + end_, sizeof buffer_ - end_);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            if (end_ == 0 || skipping_) return false;
            *line = std::string_view(buffer_, end_);  // the last line, with no LF
            start_ = end_;
            return true;
        }
        end_ += static_cast<std::size_t>(count);
    }
}

// The `index`th of the fields that `separator` divides `line` into; empty
// where there are fewer.
std::string_view Field(std::string_view line, std::size_t index, char separator = ' ') {
    for (; index != 0; --index) {
        const std::size_t at = line.find(separator);
        if (at == std::string_view::npos) return {};
        line.remove_prefix(at + 1);
    }
    return Part(line, 0, line.find(separator));
}

bool HasItem(std::string_view list, std::string_view item) {
    for (;;) {
        const std::size_t comma = list.find(',');
        if (Part(list, 0, comma) == item) return true;
        if (comma == std::string_view::npos) return false;
        list.remove_prefix(comma + 1);
    }
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// A path that fits in PATH_MAX, made of pieces.
class Path {
public:
    // False, for good, when it would not fit.
    bool Append(std::string_view piece) {
        if (!fits_ || piece.size() >= sizeof text_ - length_) return fits_ = false;
        std::memcpy(text_ + length_, piece.data(), piece.size());
        length_ += piece.size();
        text_[length_] = '\0';
        return true;
    }
    // mountinfo's escapes undone: \ooo for a space, a tab, a LF, a backslash.
    bool AppendUnescaped(std::string_view piece) {
        for (std::size_t at = 0; at < piece.size(); ++at) {
            char c = piece[at];
            if (c == '\\' && piece.size() - at > 3 && IsOctal(piece[at + 1]) && IsOctal(piece[at + 2]) &&
                IsOctal(piece[at + 3])) {
                c = static_cast<char>((piece[at + 1] - '0') * 64 + (piece[at + 2] - '0') * 8 + (piece[at + 3] - '0'));
                at += 3;
            }
            if (!Append(std::string_view(&c, 1))) return false;
        }
        return true;
    }
    // Back to the folder above, not shorter than `floor`; false when it is
    // there already.
    bool Up(std::size_t floor) {
        const std::string_view path(text_, length_);
        const std::size_t slash = path.rfind('/');
        if (slash == std::string_view::npos || slash < floor || length_ <= floor) return false;
        length_ = slash;
        text_[length_] = '\0';
        return true;
    }
    // Back to `length`, which fitted.
    void Truncate(std::size_t length) {
        length_ = length;
        text_[length_] = '\0';
        fits_ = true;
    }
    bool fits() const { return fits_; }
    std::size_t length() const { return length_; }
    const char* c_str() const { return text_; }

private:
    char text_[PATH_MAX] = {};
    std::size_t length_ = 0;
    bool fits_ = true;
};

// `path` under `root`.
Path Under(const char* root, std::string_view path) {
    Path under;
    under.Append(root);
    under.Append(path);
    return under;
}

// The number that `text` starts with; kNoLimit where it starts with none,
// as "max" does, or the number is too large.
std::uint64_t NumberAtStart(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return kNoLimit;
    std::uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        if (number > (kNoLimit - 9) / 10) return kNoLimit;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return number;
}

// The number that the file at `path` starts with, as NumberAtStart; and
// kNoLimit for a file that cannot be read.
std::uint64_t ReadNumber(const char* path) {
    LineReader file(path);
    std::string_view line;
    return file.Next(&line) ? NumberAtStart(line) : kNoLimit;
}

// One cgroup hierarchy with the memory controller: where it is mounted,
// and the process's cgroup in it.
struct Hierarchy {
    bool v2 = false;
    Path cgroup;       // from /proc/self/cgroup
    Path mount_root;   // the cgroup mounted, from mountinfo
    Path mount_point;  // where
    bool mounted = false;
};

// The least that v1 writes for a cgroup with no limit: the most pages its
// counter holds, 2^63 bytes less a page, on pages of up to 64 KiB; no
// machine has 2^62 bytes.
constexpr std::uint64_t kV1NoLimit = std::uint64_t{1} << 62;

// What the memory cgroups of `hierarchy` leave, from the process's own up
// to the mount's: each limit less its usage.
std::uint64_t MemoryLeftIn(const char* root, const Hierarchy& hierarchy) {
    const char* limit_file = hierarchy.v2 ? "/memory.max" : "/memory.limit_in_bytes";
    const char* usage_file = hierarchy.v2 ? "/memory.current" : "/memory.usage_in_bytes";
    Path folder = Under(root, hierarchy.mount_point.c_str());
    const std::size_t floor = folder.length();
    // The cgroup as seen from the mount: the mount may be of a cgroup below
    // the hierarchy's root, as in a container.
    std::string_view below(hierarchy.cgroup.c_str(), hierarchy.cgroup.length());
    const std::string_view mount_root(hierarchy.mount_root.c_str(), hierarchy.mount_root.length());
    if (mount_root != "/") {
        below = below.starts_with(mount_root) && (below.size() == mount_root.size() || below[mount_root.size()] == '/')
                    ? Part(below, mount_root.size())
                    : std::string_view();
    }
    if (below != "/") folder.Append(below);
    if (!folder.fits()) return kNoLimit;
    std::uint64_t left = kNoLimit;
    do {
        const std::size_t length = folder.length();
        folder.Append(limit_file);
        const std::uint64_t limit = ReadNumber(folder.c_str());
        folder.Truncate(length);
        folder.Append(usage_file);
        const std::uint64_t usage = ReadNumber(folder.c_str());
        folder.Truncate(length);
        // A limit whose usage cannot be read leaves nothing that can be
        // counted on; v1's "no limit", the most pages it counts, limits
        // nothing, whatever its usage.
        if (limit < kV1NoLimit) left = std::min(left, usage != kNoLimit && usage < limit ? limit - usage : 0);
    } while (folder.Up(floor));
    return left;
}

// Whether the cgroup.procs file at `path` lists `pid`: kNotACgroup where
// there is none to read.
enum class Listing { kListed, kNotListed, kNotACgroup };
Listing ListingOf(const char* path, pid_t pid) {
    LineReader procs(path);
    if (!procs.opened()) return Listing::kNotACgroup;
    std::string_view line;
    while (procs.Next(&line)) {
        if (NumberAtStart(line) == static_cast<std::uint64_t>(pid)) return Listing::kListed;
    }
    return Listing::kNotListed;
}

// The most folders that a walk for the process's cgroup looks at, and how
// deep: a machine with more cgroups than that, and no /proc, is taken at
// its top.
constexpr int kMostCgroupsWalked = 4096;
constexpr int kDeepestCgroup = 32;

// Walks the cgroups from `folder` down (each a folder with a cgroup.procs,
// which nothing else is) for the one whose cgroup.procs lists `pid`: true,
// with `folder` its path, where one does; else `folder` as it was.
bool FindCgroupOf(pid_t pid, Path& folder, int depth, int& budget) {
    if (--budget < 0) return false;
    const std::size_t length = folder.length();
    folder.Append("/cgroup.procs");
    const Listing listing = folder.fits() ? ListingOf(folder.c_str(), pid) : Listing::kNotACgroup;
    folder.Truncate(length);
    if (listing != Listing::kNotListed) return listing == Listing::kListed;
    if (depth == 0) return false;
    DIR* const children = opendir(folder.c_str());
    if (children == nullptr) return false;
    bool found = false;
    while (const dirent* child = readdir(children)) {
        const std::string_view name = child->d_name;
        if ((child->d_type != DT_DIR && child->d_type != DT_UNKNOWN) || name == "." || name == "..") continue;
        if (folder.Append("/") && folder.Append(name)) found = FindCgroupOf(pid, folder, depth - 1, budget);
        if (found) break;
        folder.Truncate(length);
    }
    closedir(children);
    return found;
}

// The process's memory cgroups, v1's and v2's, and where they are mounted.
// Where /proc cannot be read (not mounted, covered, refused), the usual
// mounts, and in each the cgroup whose cgroup.procs lists the process, or
// else its top: under a cgroup namespace, as in a container, that is the
// container's own.
void FindHierarchies(const char* root, Hierarchy* v1, Hierarchy* v2) {
    v2->v2 = true;
    LineReader cgroups(Under(root, "/proc/self/cgroup").c_str());
    LineReader mounts(Under(root, "/proc/self/mountinfo").c_str());
    if (!cgroups.opened() || !mounts.opened()) {
        for (Hierarchy* top : {v1, v2}) {
            top->mount_root.Append("/");
            top->mount_point.Append(top == v1 ? "/sys/fs/cgroup/memory" : "/sys/fs/cgroup");
            top->mounted = true;
            Path folder = Under(root, top->mount_point.c_str());
            const std::size_t floor = folder.length();
            int budget = kMostCgroupsWalked;
            if (FindCgroupOf(getpid(), folder, kDeepestCgroup, budget) && folder.length() > floor) {
                top->cgroup.Append(std::string_view(folder.c_str() + floor, folder.length() - floor));
            } else {
                top->cgroup.Append("/");
            }
        }
        return;
    }
    std::string_view line;
    while (cgroups.Next(&line)) {
        // ID:CONTROLLERS:PATH, where v2's is 0 with none.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = Part(line, first + 1, second - first - 1);
        Hierarchy* found = line.starts_with("0::") ? v2 : HasItem(controllers, "memory") ? v1 : nullptr;
        if (found != nullptr) found->cgroup.Append(Part(line, second + 1));
    }

    while (mounts.Next(&line)) {
        // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
        const std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos) continue;
        const std::string_view after = Part(line, dash + 3);
        const std::string_view type = Field(after, 0);
        Hierarchy* found = type == "cgroup2"                                        ? v2
                           : type == "cgroup" && HasItem(Field(after, 2), "memory") ? v1
                                                                                    : nullptr;
        if (found == nullptr || found->mounted) continue;
        found->mounted =
            found->mount_root.AppendUnescaped(Field(line, 3)) && found->mount_point.AppendUnescaped(Field(line, 4));
    }
}

// The memory available, from /proc/meminfo; where the system's own cannot
// be read, what sysinfo says is free, the page cache not counted.
std::uint64_t MemAvailable(const char* root) {
    LineReader meminfo(Under(root, "/proc/meminfo").c_str());
    if (*root == '\0' && !meminfo.opened()) {
        struct sysinfo system{};
        if (sysinfo(&system) != 0) return kNoLimit;
        const std::uint64_t free = std::uint64_t{system.freeram} + system.bufferram;
        return free > kNoLimit / system.mem_unit ? kNoLimit : free * system.mem_unit;
    }
    std::string_view line;
    while (meminfo.Next(&line)) {
        if (!line.starts_with("MemAvailable:")) continue;
        line.remove_prefix(std::min(line.size(), line.find_first_not_of(' ', 13)));
        const std::uint64_t kib = NumberAtStart(line);
        return kib > kNoLimit / 1024 ? kNoLimit : kib * 1024;
    }
    return kNoLimit;
}

std::uint64_t MappedNow(const char* root) {
    const std::uint64_t pages = ReadNumber(Under(root, "/proc/self/statm").c_str());
    return pages == kNoLimit ? 0 : pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::uint64_t Less(std::uint64_t amount, std::uint64_t less) { return amount > less ? amount - less : 0; }

}  // namespace

RunLimits ReadRunLimits(const char* root, std::uint64_t address_space_limit) {
    RunLimits limits;
    Hierarchy v1;
    Hierarchy v2;
    FindHierarchies(root, &v1, &v2);
    for (const Hierarchy* hierarchy : {&v1, &v2}) {
        if (hierarchy->mounted && hierarchy->cgroup.length() != 0) {
            limits.memory = std::min(limits.memory, MemoryLeftIn(root, *hierarchy));
        }
    }
    limits.memory = std::min(limits.memory, MemAvailable(root));
    if (address_space_limit != kNoLimit) limits.address_space = Less(address_space_limit, MappedNow(root));
    return limits;
}

RunLimits ReadRunLimits() {
    rlimit address_space{};
    const bool limited = getrlimit(RLIMIT_AS, &address_space) == 0 && address_space.rlim_cur != RLIM_INFINITY;
    return ReadRunLimits("", limited ? address_space.rlim_cur : kNoLimit);
}

std::uint64_t BytesWithin(const RunLimits& limits) {
    return std::min(Less(limits.memory, kHeadroom), Less(limits.address_space, kHeadroom));
}

TextLimit TextLimit::OfThisRun() { return TextLimit(kNoLimit, true); }

std::size_t TextLimit::Longest(std::size_t length, int copies) {
    if (to_measure_ && length > kAlwaysFits) {
        bytes_ = BytesWithin(ReadRunLimits());
        to_measure_ = false;
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(TextBlock::kMaxTextLength, bytes_ / copies));
}

}  // namespace clipdump::platform
