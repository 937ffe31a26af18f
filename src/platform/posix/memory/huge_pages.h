// Large blocks of clipboard text are touched once from end to end: on Linux
// they are backed by huge pages where the system allows it, which takes a
// few hundred page faults off every MiB, and as many pages to free.
#pragma once

#include <cstddef>
#include <utility>

namespace clipdump::posix {

// Asks for huge pages for a block of at least 2 MiB at [data, data + size),
// best the whole of a mapping of its own, as malloc makes for large blocks
// (elsewhere the advice also reaches its neighbours, to no harm). Only
// advice: nothing changes where the system does not take it.
void PreferHugePages(void* data, std::size_t size);

// A block of anonymous memory reserved at once for the longest text, and
// made memory only as it is written, in huge pages of kHugePage bytes: one
// fault for each, rather than 512, and as cheap to give back. Its one owner
// unmaps it. Nothing else is ever placed in its pages, so bytes that the
// owner no longer writes stay as they are until it is unmapped or they are
// given back (see TextPiece::lasting).
class HugeBlock {
public:
    static constexpr std::size_t kHugePage = 2 << 20;

    // Whether the system hands out huge pages on a process's advice
    // (transparent huge pages `always` or `madvise`), and leaves the address
    // space unlimited, to reserve a block as long as the longest text
    // without counting against anything.
    static bool Offered();

    HugeBlock() = default;
    ~HugeBlock() { Unmap(); }
    HugeBlock(HugeBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), capacity_(std::exchange(other.capacity_, 0)) {}
    HugeBlock& operator=(HugeBlock&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }

    // Reserves at least `capacity` bytes, aligned to kHugePage, none of it
    // memory until it is written; false where the system will not map it or
    // take the advice.
    bool Reserve(std::size_t capacity);
    // Has the huge pages that begin inside [from, from + size), offsets into
    // the block, not yet touched, made of small pages instead: for a short
    // tail, which a huge page would hold at the cost of a whole one.
    void PreferSmallPages(std::size_t from, std::size_t size);
    // Gives back the memory of the whole huge pages in [from, to), offsets
    // into the block: reading them again gives zeros.
    void Release(std::size_t from, std::size_t to);
    void Unmap();

    char* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }

private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
};

}  // namespace clipdump::posix
