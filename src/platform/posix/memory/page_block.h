// A block of anonymous memory for a text that may be large: its address
// space reserved at once for the longest text, so that it never moves, and
// made memory just before the bytes are written there, with one call for
// each piece (MADV_POPULATE_WRITE) rather than a fault for every page, and
// never further than they go. Its one owner unmaps it. Nothing else is
// ever placed in its pages, so bytes that the owner no longer writes stay
// as they are until it is unmapped or they are given back (see
// TextPiece::lasting).
//
// Huge pages are left to the system's own setting: asked for, they cost
// more than small ones wherever the memory they come from was given back
// to a virtual machine's host, as on the machines this is measured on
// (docs/performance.md, "Where a long text is held").
#pragma once

#include <cstddef>
#include <utility>

namespace clipdump::posix {

class PageBlock {
public:
    // Whether the address space is unlimited, so that a block as long as
    // the longest text can be reserved without counting against anything.
    static bool Offered();

    PageBlock() = default;
    ~PageBlock() { Unmap(); }
    PageBlock(PageBlock&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          capacity_(std::exchange(other.capacity_, 0)),
          populated_(std::exchange(other.populated_, 0)) {}
    PageBlock& operator=(PageBlock&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(capacity_, other.capacity_);
        std::swap(populated_, other.populated_);
        return *this;
    }

    // Reserves `capacity` bytes, none of them memory yet; false where the
    // system will not map them.
    bool Reserve(std::size_t capacity);
    // Makes memory of the pages up to `end` (an offset into the block),
    // before bytes are written there. Only a hint: pages it did not make
    // are made as they are written.
    void Prepare(std::size_t end);
    // Gives back the memory of the whole pages in [from, to), offsets into
    // the block: reading them again gives zeros.
    void Release(std::size_t from, std::size_t to);
    void Unmap();

    char* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }

private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t populated_ = 0;  // made memory so far, from the start
};

}  // namespace clipdump::posix
