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

// The longest text that a block may hold, NUL not counted: never more than
// 4 GiB - 2 (TextBlock::kMaxTextLength).
class TextRoom {
public:
    // Texts of up to this length always fit: the headroom holds them.
    // Reading the limits costs a fifth of a whole short read, so it waits
    // until a text is longer.
    static constexpr std::size_t kFreeLength = 1 << 20;

    // Room for texts of up to `in_file` bytes in a memory file, whose pages
    // count once against memory and once against the address space (the
    // finished block is its one mapping; its private copy reads it through
    // a descriptor); and of up to `on_heap` bytes on the heap, twice
    // against both: what a memory file held moves to the heap where the
    // file stops taking the text, and for a moment both hold it.
    constexpr TextRoom(std::size_t in_file, std::size_t on_heap) : in_file_(in_file), on_heap_(on_heap) {}
    // No limit but kMaxTextLength.
    static TextRoom Unlimited();
    // What this run's limits leave (see TextRoomWithin), read from them once
    // in the run, when a text first passes kFreeLength: every holder of a
    // text made from it shares that one measure.
    static TextRoom OfThisRun();

    // The most that a text may hold in a memory file, or on the heap, once
    // it is to hold `length` bytes.
    std::size_t InFile(std::size_t length) { return Measured(length).in_file_; }
    std::size_t OnHeap(std::size_t length) {
        TextRoom& room = Measured(length);
        return heap_once_ ? room.in_file_ : room.on_heap_;
    }

    // The same room, for a text that goes straight onto the heap and is
    // held there once: an X11 value, held in its reply where it came whole
    // or read into its block piece by piece, whose block becomes its
    // private copy.
    TextRoom OnceOnTheHeap() const {
        TextRoom room = *this;
        room.heap_once_ = true;
        return room;
    }

private:
    TextRoom& Measured(std::size_t length);

    std::size_t in_file_;
    std::size_t on_heap_;
    bool to_measure_ = false;
    bool heap_once_ = false;
};

// The room for text that `limits` leave, less kHeadroom.
TextRoom TextRoomWithin(const RunLimits& limits);

}  // namespace clipdump::platform
