#include "platform/linux/memory/large_text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/refused.h"

namespace clipdump::platform {

namespace {

// What a move of `moved` bytes (a call's count, -1 with errno set for a
// failure) gave.
PipeMove MoveOf(ssize_t moved) {
    if (moved > 0) return {PipeMove::Result::kMoved, static_cast<std::size_t>(moved)};
    if (moved == 0) return {PipeMove::Result::kEnded};
    return {errno == EAGAIN || errno == EINTR ? PipeMove::Result::kNoneNow : PipeMove::Result::kFailed};
}

// Reads what the pipe `fd` holds now, up to `count` bytes, without waiting.
PipeMove ReadReady(int fd, char* into, std::size_t count) {
    if (fd < 0) return {PipeMove::Result::kFailed};  // poll() would pass over it
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 0) == 0) return {PipeMove::Result::kNoneNow};
    return MoveOf(read(fd, into, count));
}

}  // namespace

LargeText::~LargeText() { Clear(); }

bool LargeText::Fits(std::size_t count) {
    // The limit for the text as it would be: a short one needs no reading
    // of the limits.
    const std::size_t most = limit_.Longest(length_ + std::min(count, TextBlock::kMaxTextLength + 1), 1);
    return length_ <= most && count <= most - length_;
}

void LargeText::Grow() {
    grown_ = true;
    const bool block = large_ == Place::kPageBlock || (large_ == Place::kAsOffered && posix::PageBlock::Offered());
    if (block && ToBlock()) return;
    if (!block || large_ == Place::kAsOffered) ToFile();
}

// The block reserves the longest text's address space at once, so that it
// never moves: only what is written becomes memory. It holds one byte past
// the longest text, which shows a text too long, and the NUL.
bool LargeText::ToBlock() {
    if (!block_.Reserve(TextBlock::kMaxTextLength + 2)) return false;
    block_.Prepare(heap_.length());
    if (heap_.length() != 0) std::memcpy(block_.data(), heap_.text(), heap_.length());
    LeaveHeapFor(Where::kBlock);
    return true;
}

bool LargeText::ToFile() {
    posix::FileDescriptor file(memfd_create("clipdump-text", MFD_CLOEXEC));
    if (!file) return false;
    for (std::size_t written = 0; written < heap_.length();) {
        const ssize_t count =
            pwrite(file.get(), heap_.text() + written, heap_.length() - written, static_cast<off_t>(written));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    file_ = std::move(file);
    LeaveHeapFor(Where::kFile);
    return true;
}

// The heap's bytes, copied to `where`, are held there from now on, their
// NUL found already.
void LargeText::LeaveHeapFor(Where where) {
    length_ = heap_.length();
    nul_ = heap_.first_nul();
    heap_.Clear();
    where_ = where;
}

bool LargeText::Append(const char* bytes, std::size_t count) {
    if (lost_ || finished_) return false;
    if (where_ == Where::kHeap && !grown_ && heap_.length() + count > short_length_) Grow();
    if (OnHeap()) return heap_.Append(bytes, count);
    if (!Fits(count)) return false;
    NoteFirstNul(bytes, count, length_, &nul_);
    if (where_ == Where::kBlock) {
        block_.Prepare(length_ + count);
        if (count != 0) std::memcpy(block_.data() + length_, bytes, count);
        length_ += count;
        return true;
    }
    while (count != 0) {
        const ssize_t written = pwrite(file_.get(), bytes, count, static_cast<off_t>(length_));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;
        bytes += written;
        count -= static_cast<std::size_t>(written);
        length_ += static_cast<std::size_t>(written);
    }
    return count == 0 || (MoveToHeap() && heap_.Append(bytes, count));
}

PipeMove LargeText::MoveFrom(int fd, std::size_t count) {
    if (lost_ || finished_) return {PipeMove::Result::kFailed};
    // A short text grows only once a byte has come past its most: the read
    // that finds the pipe's end must not move it.
    if (where_ == Where::kHeap && !grown_) {
        if (heap_.length() > short_length_) {
            Grow();
        } else {
            count = std::min(count, short_length_ - heap_.length() + 1);
        }
    }
    if (where_ == Where::kBlock) {
        // A text that fills the block is already too long: none of it is
        // taken for its end.
        count = std::min(count, block_.capacity() - 1 - length_);
        if (count == 0) return {PipeMove::Result::kFailed};
        // Memory for what the pipe holds now, and for no more: the read that
        // finds the end prepares nothing.
        int ready = 0;
        if (ioctl(fd, FIONREAD, &ready) == 0 && ready > 0) count = std::min(count, static_cast<std::size_t>(ready));
        if (ready > 0) block_.Prepare(length_ + count);
        char* into = block_.data() + length_;
        const PipeMove move = ReadReady(fd, into, count);
        if (move.result == PipeMove::Result::kMoved) {
            NoteFirstNul(into, move.count, length_, &nul_);
            length_ += move.count;
        }
        return move;
    }
    if (where_ == Where::kFile && !splice_refused_) {
        loff_t at = static_cast<loff_t>(length_);
        const ssize_t moved = splice(fd, nullptr, file_.get(), &at, count, SPLICE_F_NONBLOCK);
        if (moved > 0) length_ += static_cast<std::size_t>(moved);
        const PipeMove move = MoveOf(moved);
        if (move.result != PipeMove::Result::kFailed) return move;
        splice_refused_ = io::Refused(errno);
        // The file would not take them: onto the heap, where the rest goes.
        if (!splice_refused_ && !MoveToHeap()) return move;
    }
    if (where_ == Where::kFile) return ReadIntoFile(fd, count);
    // On the heap: read there, still without waiting.
    char* room = heap_.Room(count);
    if (room == nullptr) return {PipeMove::Result::kFailed};
    const PipeMove move = ReadReady(fd, room, count);
    if (move.result == PipeMove::Result::kMoved) heap_.Commit(move.count);
    return move;
}

// Read into a buffer of its own and appended, which may still move the text
// to the heap.
PipeMove LargeText::ReadIntoFile(int fd, std::size_t count) {
    constexpr std::size_t kReadSize = 128 << 10;
    if (read_buffer_ == nullptr) read_buffer_.reset(static_cast<char*>(std::malloc(kReadSize)));
    if (read_buffer_ == nullptr) return {PipeMove::Result::kFailed};
    const PipeMove move = ReadReady(fd, read_buffer_.get(), std::min(count, kReadSize));
    if (move.result == PipeMove::Result::kMoved && !Append(read_buffer_.get(), move.count)) {
        return {PipeMove::Result::kFailed};
    }
    return move;
}

// Growing the file by one adds the NUL, a zero byte. Its pages are mapped
// only as they are read: a private copy may never touch them.
bool LargeText::Finish() {
    if (lost_) return false;
    if (finished_) return true;
    if (where_ == Where::kBlock) {
        block_.data()[length_] = '\0';
        return finished_ = true;
    }
    if (where_ == Where::kFile && ftruncate(file_.get(), static_cast<off_t>(length_ + 1)) == 0) {
        void* mapping = mmap(nullptr, length_ + 1, PROT_READ, MAP_PRIVATE, file_.get(), 0);
        if (mapping != MAP_FAILED) {
            mapping_ = mapping;
            return finished_ = true;
        }
    }
    return finished_ = (OnHeap() || MoveToHeap()) && heap_.Finish();
}

bool LargeText::MoveToHeap() {
    where_ = Where::kHeapAfterFile;
    char* room = length_ != 0 ? heap_.Room(length_) : nullptr;
    std::size_t moved = 0;
    while (room != nullptr && moved < length_) {
        const ssize_t count = pread(file_.get(), room + moved, length_ - moved, static_cast<off_t>(moved));
        // EAGAIN, which a memory file has no cause to give, as EINTR.
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) break;
        moved += static_cast<std::size_t>(count);
    }
    const bool whole = moved == length_;
    if (whole) heap_.Commit(moved);
    file_ = posix::FileDescriptor();
    length_ = 0;
    if (!whole) {
        heap_.Clear();
        lost_ = true;
    }
    return whole;
}

void LargeText::Clear() {
    if (mapping_ != nullptr) munmap(mapping_, length_ + 1);
    mapping_ = nullptr;
    file_ = posix::FileDescriptor();
    block_.Unmap();
    heap_.Clear();
    where_ = Where::kHeap;
    grown_ = finished_ = lost_ = false;
    length_ = 0;
    nul_ = SIZE_MAX;
}

BlockView LargeText::view() const {
    if (!finished_) return {};
    if (OnHeap()) return heap_.view();
    const char* data = where_ == Where::kBlock ? block_.data() : static_cast<const char*>(mapping_);
    return {data, static_cast<std::uint32_t>(length_ + 1)};
}

posix::TextCopy LargeText::Copy(std::uint32_t size) {
    if (!finished_) return {};
    if (OnHeap()) return heap_.Copy(size);
    if (size == 0 || size > length_ + 1) return {};
    // Bytes spliced into the file were never looked at: the copy reads
    // them out to find the NUL.
    if (where_ == Where::kFile) return posix::TextCopy::SharingFile(file_.get(), size);
    const auto nul = static_cast<std::uint32_t>(std::min({nul_, length_, std::size_t{size}}));
    posix::TextCopy copy = posix::TextCopy::TakingBlock(std::move(block_), size, nul);
    Clear();
    return copy;
}

}  // namespace clipdump::platform
