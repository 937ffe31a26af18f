// How much text a run can hold without being killed for it.
//
// A text is held whole before any of it is written, and a parent may have
// set limits that the text could pass: an address-space limit (ulimit -v),
// a memory cgroup (a container, a service's MemoryMax, a CI job), or just
// the memory the machine has. Past a cgroup's limit the kernel kills the
// run, or, where its OOM killer is disabled, freezes it; past the others a
// mapping or an allocation fails only once the text is all in. So the
// longest text is fixed when the run starts, from what its limits leave,
// and a text that passes it is given up as soon as it does, as one past
// 4 GiB is.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clipdump::platform {

inline constexpr std::uint64_t kNoLimit = UINT64_MAX;

// What the run's limits leave it, in bytes; kNoLimit where nothing limits.
struct RunLimits {
    // Memory: the least of what each memory cgroup above it has left of
    // its limit, and of the memory that the system has available.
    std::uint64_t memory = kNoLimit;
    // Address space: its limit, less what is mapped now.
    std::uint64_t address_space = kNoLimit;
};

// Reads the limits in force on this process from /proc and the cgroup file
// systems (v1's memory controller and v2, wherever they are mounted), all
// of them under `root`, "" for the system's own. `address_space_limit` is
// RLIMIT_AS's soft limit, kNoLimit for none.
RunLimits ReadRunLimits(const char* root, std::uint64_t address_space_limit);
// The same for the process as it runs.
RunLimits ReadRunLimits();

// The longest text that a block may hold, NUL not counted: never more than
// TextBlock::kMaxTextLength.
struct TextRoom {
    // In a memory file, whose pages count once against memory, and twice
    // against the address space: the finished block and its private copy
    // are both mappings of it.
    std::size_t in_file;
    // On the heap, where the private copy is a second copy: twice against
    // both.
    std::size_t on_heap;
};

// What the tool needs beside the text: its code, libraries, buffers, and
// the allocator's slack.
inline constexpr std::uint64_t kHeadroom = 16 << 20;

// The room for text that `limits` leave, less kHeadroom.
TextRoom TextRoomWithin(const RunLimits& limits);

// No limit but kMaxTextLength.
TextRoom UnlimitedTextRoom();

}  // namespace clipdump::platform
