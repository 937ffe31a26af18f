// A clipboard block held in a memory file rather than on the heap, for texts
// that may be large.
//
// The bytes are appended into the file, from memory or spliced straight
// from a pipe, so that they pass through the tool's own memory at most once
// and no page is zero-filled for them. The finished block is the file,
// mapped: the text and one NUL. Nothing writes to it after that, so its
// private copy need not be a second copy of the bytes: the copy shares the
// file (see text_copy.h).
//
// Where the system will not make, grow or map the file (a sandbox that
// refuses memfd_create, a file-size limit, a full tmpfs), the text goes on
// the heap instead, within the same limit, as a short X11 text does: what
// the file held so far is moved there, and the rest follows.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

#include "platform/linux/memory/text_block.h"
#include "platform/linux/memory/text_limit.h"
#include "platform/posix/file_descriptor.h"
#include "platform/posix/memory/c_heap.h"

namespace clipdump::platform {

// What a move from a pipe gave: `count` bytes (kMoved); nothing for now,
// the pipe empty or the call interrupted (kNoneNow); the end of the stream
// (kEnded); or a failure, for good (kFailed).
struct PipeMove {
    enum class Result { kMoved, kNoneNow, kEnded, kFailed };
    Result result;
    std::size_t count = 0;
};

class MemoryFile {
public:
    // A text of at most what `limit` leaves in a memory file, held once,
    // or on the heap once it has moved there, held twice as it moves.
    explicit MemoryFile(TextLimit& limit) : limit_(limit), heap_(limit, 2) {}
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Appends `count` bytes. False, with nothing appended and nothing read,
    // when the text would pass MaxLength(); false when neither the file nor
    // the heap can take them.
    bool Append(const char* bytes, std::size_t count);
    // Moves up to `count` bytes from the pipe `fd` without waiting: spliced
    // where the system allows it; else read and appended, 128 KiB at most
    // at a time. The caller keeps to the limit.
    PipeMove SpliceFrom(int fd, std::size_t count);
    // Ends the text with its NUL and maps the block; false when neither the
    // file nor the heap can hold it.
    bool Finish();
    // Drops everything held.
    void Clear();

    // Text bytes held so far, and the most it may hold where they are now.
    std::size_t length() const { return on_heap_ ? heap_.length() : length_; }
    std::size_t MaxLength() { return on_heap_ ? heap_.MaxLength() : limit_.Longest(length_, 1); }
    // The finished block; none until then.
    BlockView view() const;
    // The private copy of the first `size` bytes (0 < size) of the finished
    // block: sharing the file, or taking the block over where it is on the
    // heap (see TextBlock::Copy). None where there is no finished block.
    posix::TextCopy Copy(std::uint32_t size);
    // Whether the text is on the heap, where the file would not take it.
    bool OnHeap() const { return on_heap_; }

private:
    bool Open();
    // Moves what the file holds to the heap, where the rest of the text
    // then goes; false when the heap cannot take it.
    bool MoveToHeap();
    // SpliceFrom where splice is refused.
    PipeMove ReadFrom(int fd, std::size_t count);

    TextLimit& limit_;
    posix::FileDescriptor file_;
    std::size_t length_ = 0;
    void* mapping_ = nullptr;  // the finished block, read-only
    bool on_heap_ = false;
    bool lost_ = false;  // neither could take the text: nothing more goes in
    bool splice_refused_ = false;
    posix::CHeapPtr<char> read_buffer_;  // for ReadFrom
    TextBlock heap_;
};

}  // namespace clipdump::platform
