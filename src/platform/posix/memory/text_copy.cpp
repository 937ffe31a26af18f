#include "platform/posix/memory/text_copy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace clipdump::posix {

TextCopy TextCopy::SharingFile(int file, std::uint32_t size) {
    TextCopy copy;
    if (size == 0) return copy;
    // A descriptor of its own: the block's goes with the clipboard.
    copy.file_ = FileDescriptor(fcntl(file, F_DUPFD_CLOEXEC, 3));
    copy.piece_size_ = std::min<std::size_t>(kPieceSize, size);
    copy.bytes_.reset(static_cast<char*>(std::malloc(copy.piece_size_)));
    if (!copy.file_ || copy.bytes_ == nullptr) return {};
    copy.size_ = size;
    return copy;
}

TextCopy TextCopy::TakingHeap(CHeapPtr<char> bytes, std::uint32_t size, std::uint32_t nul) {
    TextCopy copy;
    if (size == 0 || bytes == nullptr) return copy;
    copy.bytes_ = std::move(bytes);
    copy.size_ = size;
    copy.nul_ = nul;
    return copy;
}

TextCopy TextCopy::TakingBlock(PageBlock block, std::uint32_t size, std::uint32_t nul) {
    TextCopy copy;
    if (size == 0 || block.data() == nullptr || size > block.capacity()) return copy;
    copy.block_ = std::move(block);
    copy.size_ = size;
    copy.nul_ = nul;
    return copy;
}

// A block in memory is handed out in steps, so that what has left is given
// back as it goes; a memory file in pieces, read into the piece buffer.
io::TextPiece TextCopy::Read(std::uint32_t offset) {
    ReleaseBefore(offset);
    if (block_.data() != nullptr) return InMemory(block_.data(), offset, true);
    if (!file_) return InMemory(bytes_.get(), offset, false);
    const std::size_t wanted = std::min<std::size_t>(piece_size_, size_ - offset);
    // A memory file's read waits for nothing: EAGAIN, which it has no
    // cause to give, is taken as EINTR is, a few times.
    for (int again = 0;;) {
        const ssize_t count = pread(file_.get(), bytes_.get(), wanted, static_cast<off_t>(offset));
        if (count > 0) return {bytes_.get(), static_cast<std::size_t>(count), file_.get(), offset};
        if (count < 0 && (errno == EINTR || (errno == EAGAIN && ++again < kMostAgains))) continue;
        return {bytes_.get(), 0};
    }
}

// Up to the next step's start, and up to the NUL where it is known: the
// bytes before it hold none.
io::TextPiece TextCopy::InMemory(const char* bytes, std::uint32_t offset, bool lasting) const {
    io::TextPiece piece{bytes + offset, std::min(size_ - offset, kReleaseStep - offset % kReleaseStep)};
    piece.lasting = lasting;
    if (nul_ != kNulUnknown && offset < nul_) {
        piece.size = std::min<std::size_t>(piece.size, nul_ - offset);
        piece.nul_free = true;
    }
    return piece;
}

// Whole steps only, and nothing where the system will not: the bytes stay
// where they are, as they would have until the copy went. A heap block's
// pages are dropped (MADV_DONTNEED) only where they lie wholly inside it,
// so that the allocator's own bytes beside it stay.
void TextCopy::ReleaseBefore(std::uint32_t offset) {
    const std::uint32_t until = offset - offset % kReleaseStep;
    if (until <= released_) return;
    if (block_.data() != nullptr) {
        block_.Release(released_, until);
    } else if (file_) {
        fallocate(file_.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, released_, until - released_);
    } else {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto from = reinterpret_cast<std::uintptr_t>(bytes_.get()) + released_;
        const auto to = reinterpret_cast<std::uintptr_t>(bytes_.get()) + until;
        const std::uintptr_t first = (from + page - 1) / page * page;
        const std::uintptr_t last = to / page * page;
        if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
    released_ = until;
}

}  // namespace clipdump::posix
