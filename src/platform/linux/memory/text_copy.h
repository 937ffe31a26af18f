// The private copy of a finished clipboard block, which outlives the block
// and the clipboard: what the dump writes out once the clipboard is closed.
//
// A block in a memory file is not copied at all. Nothing writes to the file
// once the block is finished, so the copy holds a descriptor of its own of
// that file, and reads it out in pieces: the file's pages are there
// already, whereas reading a fresh mapping of them costs a fault for every
// page, which on a virtual machine can cost microseconds each. A block on
// the heap (a short X11 text, or a text that no memory file could take) is
// copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "platform/clipboard.h"
#include "platform/linux/file_descriptor.h"
#include "platform/linux/memory/c_heap.h"
#include "platform/linux/memory/text_block.h"

namespace clipdump::platform {

class TextCopy {
public:
    // A copy of the first `size` bytes of `block` (0 < size <= block.size);
    // none (size() 0) where there is no memory for it.
    static TextCopy Of(const BlockView& block, std::uint32_t size);

    TextCopy() = default;
    // A copy moved from holds nothing.
    TextCopy(TextCopy&& other) noexcept
        : bytes_(std::move(other.bytes_)),
          piece_size_(std::exchange(other.piece_size_, 0)),
          file_(std::move(other.file_)),
          size_(std::exchange(other.size_, 0)) {}
    TextCopy& operator=(TextCopy&& other) noexcept {
        std::swap(bytes_, other.bytes_);
        std::swap(piece_size_, other.piece_size_);
        std::swap(file_, other.file_);
        std::swap(size_, other.size_);
        return *this;
    }

    std::uint32_t size() const { return size_; }
    // The bytes from `offset` (< size()) on, as many as come at once, at
    // least one; valid until the next call. None (size 0) should the file
    // fail to be read: what was handed out before is then the text's
    // beginning, and the rest is not to be had.
    CopyPiece Read(std::uint32_t offset);

private:
    static constexpr std::size_t kPieceSize = 256 * 1024;

    // The whole copy where it is on the heap; else the piece that Read
    // reads the file into, of piece_size_ bytes.
    CHeapPtr<char> bytes_;
    std::size_t piece_size_ = 0;
    FileDescriptor file_;  // the block's memory file, where it is in one
    std::uint32_t size_ = 0;
};

}  // namespace clipdump::platform
