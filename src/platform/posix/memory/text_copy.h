// The private copy of a finished clipboard block, which outlives the block
// and the clipboard: what the dump writes out once the clipboard is closed.
//
// The block's owner makes it (LargeText::Copy, TextBlock::Copy), and
// no block is copied at all. Nothing writes to a memory file once its block
// is finished, so the copy holds a descriptor of its own of that file, and
// reads it out in pieces: the file's pages are there already, whereas
// reading a fresh mapping of them costs a fault for every page, which on a
// virtual machine can cost microseconds each; each piece names the file,
// from which the output may take it. A block in memory (on the heap, or a
// block of its own, see page_block.h) is taken over by its copy, as the
// clipboard has no more use for it; where its owner found the text's first
// NUL as the bytes came, the copy hands out the pieces before it as
// holding none, so that nothing reads them again to find it.
//
// The copy is read once, from its start to its end, and what has been
// read and written out is of no more use: its memory is given back as the
// output goes, so that a text written into memory charged to the same
// limit (a file on tmpfs) needs no more than its one copy there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "io/text_piece.h"
#include "platform/posix/file_descriptor.h"
#include "platform/posix/memory/c_heap.h"
#include "platform/posix/memory/page_block.h"

namespace clipdump::posix {

class TextCopy {
public:
    // The first `size` bytes (0 < size) of the memory file `file`, through
    // a descriptor of the copy's own; none (size() 0) where there is no
    // descriptor or memory for it.
    static TextCopy SharingFile(int file, std::uint32_t size);
    // `size` bytes (0 < size) at `bytes`, a block from malloc, which the copy
    // then owns; the first NUL among them at `nul`, where it is known.
    static TextCopy TakingHeap(CHeapPtr<char> bytes, std::uint32_t size, std::uint32_t nul = kNulUnknown);
    // The first `size` bytes (0 < size) of `block`, which the copy then
    // owns; the first NUL among them at `nul`, where it is known.
    static TextCopy TakingBlock(PageBlock block, std::uint32_t size, std::uint32_t nul = kNulUnknown);

    static constexpr std::uint32_t kNulUnknown = UINT32_MAX;

    TextCopy() = default;
    // A copy moved from holds nothing.
    TextCopy(TextCopy&& other) noexcept
        : bytes_(std::move(other.bytes_)),
          piece_size_(std::exchange(other.piece_size_, 0)),
          file_(std::move(other.file_)),
          block_(std::move(other.block_)),
          size_(std::exchange(other.size_, 0)),
          nul_(std::exchange(other.nul_, kNulUnknown)),
          released_(std::exchange(other.released_, 0)) {}
    TextCopy& operator=(TextCopy&& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(piece_size_, other.piece_size_);
        std::swap(file_, other.file_);
        std::swap(block_, other.block_);
        std::swap(size_, other.size_);
        std::swap(nul_, other.nul_);
        std::swap(released_, other.released_);
        return *this;
    }

    std::uint32_t size() const { return size_; }
    // The bytes from `offset` (< size()) on, as many as come at once, at
    // least one; valid until the next call. None (size 0) should the file
    // fail to be read (EIO, ENOMEM): what was handed out before is then the
    // text's beginning, and the rest is not to be had, which ends the
    // output there as a failed write does. Asking for `offset` says
    // that every byte before it has left: their memory may be given back.
    io::TextPiece Read(std::uint32_t offset);

private:
    static constexpr std::size_t kPieceSize = 256 * 1024;
    static constexpr int kMostAgains = 16;
    // Memory is given back in whole steps of this much, at offsets that
    // are its multiples: a memory file's pages may be huge pages of up to
    // 2 MiB, and a hole punched in part of one would zero bytes that a
    // pipe may still hold.
    static constexpr std::uint32_t kReleaseStep = 2 << 20;

    void ReleaseBefore(std::uint32_t offset);

    // The bytes in memory from `offset` on, as many as Read hands out at
    // once.
    io::TextPiece InMemory(const char* bytes, std::uint32_t offset, bool lasting) const;

    // The whole copy where it is on the heap; else the piece that Read
    // reads the file into, of piece_size_ bytes.
    CHeapPtr<char> bytes_;
    std::size_t piece_size_ = 0;
    FileDescriptor file_;  // the block's memory file, where it is in one
    PageBlock block_;      // the block, where it is in one of its own
    std::uint32_t size_ = 0;
    std::uint32_t nul_ = kNulUnknown;  // the first NUL, where it is known
    std::uint32_t released_ = 0;       // the bytes whose memory was given back
};

}  // namespace clipdump::posix
