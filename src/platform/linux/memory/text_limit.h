// How much text a run can hold without being killed for it.
//
// A text is held whole before any of it is written, and a parent may have
// set limits that the text could pass: an address-space limit (ulimit -v),
// a memory cgroup (a container, a service's MemoryMax, a CI job), or just
// the memory the machine has. Past a cgroup's limit the kernel kills the
// run, or, where its OOM killer is disabled, freezes it; past the others a
// mapping or an allocation fails only once the text is all in. So the
// longest text is fixed once in a run, from what its limits leave when the
// first text grows long enough to need it, and a text that passes it is
// given up as soon as it does, as one past 4 GiB is.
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

// What the tool needs beside the text: its code, libraries, buffers, and
// the allocator's slack.
inline constexpr std::uint64_t kHeadroom = 16 << 20;

// The most text that the run may hold, less kHeadroom, NUL not counted,
// and never more than 4 GiB - 2 (TextBlock::kMaxTextLength) in one block.
// One in a run, owned by the clipboard that reads the run's text and handed
// to every holder of it by reference: the run's limits are read once, the
// first time a text passes kAlwaysFits, and every holder then sees them.
class TextLimit {
public:
    // Texts of up to this length always fit: the headroom holds them.
    // Reading the limits costs a fifth of a whole short read, so it waits
    // until a text is longer.
    static constexpr std::size_t kAlwaysFits = 1 << 20;

    // No limit but kMaxTextLength.
    TextLimit() = default;
    // At most `bytes` held in all, whatever the run's limits.
    explicit TextLimit(std::uint64_t bytes) : bytes_(bytes) {}
    // This run's: what its limits leave (see BytesWithin), once a text
    // first needs it.
    static TextLimit OfThisRun();
    TextLimit(const TextLimit&) = delete;
    TextLimit& operator=(const TextLimit&) = delete;

    // The longest text that a holder keeping `copies` copies of it may
    // hold, once it is to hold `length` bytes. A memory file's pages count
    // once against memory and once against the address space (the
    // finished block is its one mapping; its private copy reads it through
    // a descriptor); a text that moves from a memory file onto the heap is
    // held twice for a moment.
    std::size_t Longest(std::size_t length, int copies);

private:
    TextLimit(std::uint64_t bytes, bool to_measure) : bytes_(bytes), to_measure_(to_measure) {}

    std::uint64_t bytes_ = kNoLimit;
    bool to_measure_ = false;
};

// What `limits` leave for text, less kHeadroom.
std::uint64_t BytesWithin(const RunLimits& limits);

}  // namespace clipdump::platform
