#include "platform/linux/memory/memory_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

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
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 0) == 0) return {PipeMove::Result::kNoneNow};
    return MoveOf(read(fd, into, count));
}

}  // namespace

MemoryFile::~MemoryFile() { Clear(); }

bool MemoryFile::Open() {
    if (!file_) file_ = posix::FileDescriptor(memfd_create("clipdump-text", MFD_CLOEXEC));
    return static_cast<bool>(file_);
}

bool MemoryFile::Append(const char* bytes, std::size_t count) {
    if (lost_ || mapping_ != nullptr) return false;
    if (!on_heap_) {
        // The limit for the text as it would be: a short one needs no
        // reading of the limits. (On the heap, the block keeps to it.)
        const std::size_t most = limit_.Longest(length_ + std::min(count, TextBlock::kMaxTextLength + 1), 1);
        if (length_ > most || count > most - length_) return false;
    }
    if (!on_heap_ && Open()) {
        while (count != 0) {
            const ssize_t written = pwrite(file_.get(), bytes, count, static_cast<off_t>(length_));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            bytes += written;
            count -= static_cast<std::size_t>(written);
            length_ += static_cast<std::size_t>(written);
        }
        if (count == 0) return true;
    }
    return (on_heap_ || MoveToHeap()) && heap_.Append(bytes, count);
}

PipeMove MemoryFile::SpliceFrom(int fd, std::size_t count) {
    if (lost_ || mapping_ != nullptr || heap_.data() != nullptr) return {PipeMove::Result::kFailed};
    if (!on_heap_ && !splice_refused_ && Open()) {
        loff_t at = static_cast<loff_t>(length_);
        const ssize_t moved = splice(fd, nullptr, file_.get(), &at, count, SPLICE_F_NONBLOCK);
        if (moved > 0) length_ += static_cast<std::size_t>(moved);
        const PipeMove move = MoveOf(moved);
        if (move.result != PipeMove::Result::kFailed) return move;
        splice_refused_ = io::Refused(errno);
    }
    if (!on_heap_ && splice_refused_ && Open()) return ReadFrom(fd, count);
    // The file would not take them: read them onto the heap, still without
    // waiting.
    if (!on_heap_ && !MoveToHeap()) return {PipeMove::Result::kFailed};
    char* room = heap_.Room(count);
    if (room == nullptr) return {PipeMove::Result::kFailed};
    const PipeMove move = ReadReady(fd, room, count);
    if (move.result == PipeMove::Result::kMoved) heap_.Commit(move.count);
    return move;
}

// Read into a buffer of its own and appended, which may still move the text
// to the heap.
PipeMove MemoryFile::ReadFrom(int fd, std::size_t count) {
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
bool MemoryFile::Finish() {
    if (lost_) return false;
    if (mapping_ != nullptr) return true;
    if (!on_heap_ && Open() && ftruncate(file_.get(), static_cast<off_t>(length_ + 1)) == 0) {
        void* mapping = mmap(nullptr, length_ + 1, PROT_READ, MAP_PRIVATE, file_.get(), 0);
        if (mapping != MAP_FAILED) {
            mapping_ = mapping;
            return true;
        }
    }
    // Even if the file already grew by its NUL, MoveToHeap copies just length_ bytes, so the heap
    // block gets a single NUL.
    return (on_heap_ || MoveToHeap()) && heap_.Finish();
}

bool MemoryFile::MoveToHeap() {
    on_heap_ = true;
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

void MemoryFile::Clear() {
    if (mapping_ != nullptr) munmap(mapping_, length_ + 1);
    file_ = posix::FileDescriptor();
    length_ = 0;
    mapping_ = nullptr;
    on_heap_ = false;
    lost_ = false;
    heap_.Clear();
}

BlockView MemoryFile::view() const {
    if (on_heap_) return heap_.view();
    if (mapping_ == nullptr) return {};
    return {static_cast<const char*>(mapping_), static_cast<std::uint32_t>(length_ + 1)};
}

posix::TextCopy MemoryFile::Copy(std::uint32_t size) {
    if (on_heap_) return heap_.Copy(size);
    if (mapping_ == nullptr || size > length_ + 1) return {};
    return posix::TextCopy::SharingFile(file_.get(), size);
}

}  // namespace clipdump::platform
