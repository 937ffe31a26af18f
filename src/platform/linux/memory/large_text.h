// A clipboard text that may be large, appended as it comes, held where its
// pages cost least: on the heap while it is short; past that, in a block of
// its own (see page_block.h) where the address space is unlimited, else in
// a memory file, whose bytes may be spliced straight from a pipe.
//
// Bytes that pass through the tool are looked at as they come, while they
// are in the cache, for the text's first NUL: the dump need not read a text
// in memory again to find its end. Bytes spliced into the file are not, and
// the dump looks for it there as it reads the file out.
//
// The finished block is the text and one NUL; nothing writes to it after
// that, so its private copy is the block itself, taken over, or a
// descriptor of the file (see text_copy.h). Where the system will not make,
// grow or map the file (a sandbox that refuses memfd_create, a file-size
// limit, a full tmpfs), the text goes on the heap instead, within the same
// limit: what the file held so far is moved there, and the rest follows.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "platform/linux/memory/text_block.h"
#include "platform/linux/memory/text_limit.h"
#include "platform/posix/file_descriptor.h"
#include "platform/posix/memory/c_heap.h"
#include "platform/posix/memory/page_block.h"

namespace clipdump::platform {

// What a move from a pipe gave: `count` bytes (kMoved); nothing for now,
// the pipe empty or the call interrupted (kNoneNow); the end of the stream
// (kEnded); or a failure, for good (kFailed).
struct PipeMove {
    enum class Result { kMoved, kNoneNow, kEnded, kFailed };
    Result result;
    std::size_t count = 0;
};

class LargeText {
public:
    // Where a text goes once it is no longer short: a block of its own
    // where the system offers one (PageBlock::Offered), else the memory
    // file. The tests name one.
    enum class Place { kAsOffered, kPageBlock, kMemoryFile };
    // A short text's most, which the heap holds as cheaply as anything: a
    // block's mapping, or a memory file, costs more than copying this much,
    // and a heap block's pages come one fault at a time.
    // (Less where the longest text is short, as in fuzz builds, so that the
    // other places are reached.)
    static constexpr std::size_t kShortLength = std::min<std::size_t>(64 << 10, TextBlock::kMaxTextLength / 4);

    // A text of at most what `limit` leaves in one copy, or on the heap
    // once it has moved there from the file, held twice as it moves.
    explicit LargeText(TextLimit& limit, Place large = Place::kAsOffered, std::size_t short_length = kShortLength)
        : limit_(limit), large_(large), short_length_(short_length), heap_(limit, 2) {}
    ~LargeText();
    LargeText(const LargeText&) = delete;
    LargeText& operator=(const LargeText&) = delete;

    // Appends `count` bytes. False, with nothing appended and nothing read,
    // when the text would pass MaxLength(); false when nothing can take
    // them.
    bool Append(const char* bytes, std::size_t count);
    // Moves up to `count` bytes from the pipe `fd` without waiting: read
    // into place in memory; spliced into the file where the system allows
    // it, else read and appended, 128 KiB at most at a time. The caller
    // keeps to the limit.
    PipeMove MoveFrom(int fd, std::size_t count);
    // Ends the text with its NUL; false when nothing can hold it.
    bool Finish();
    // Drops everything held.
    void Clear();

    // Text bytes held so far, and the most it may hold where they are now.
    std::size_t length() const { return OnHeap() ? heap_.length() : length_; }
    std::size_t MaxLength() { return OnHeap() ? heap_.MaxLength() : limit_.Longest(length_, 1); }
    // The finished block; none until then.
    BlockView view() const;
    // The private copy of the first `size` bytes (0 < size) of the finished
    // block (see TextBlock::Copy, text_copy.h). None where there is no
    // finished block.
    posix::TextCopy Copy(std::uint32_t size);
    // Where the text is now: in the memory file, whose bytes a pipe may be
    // spliced into; on the heap.
    bool InFile() const { return where_ == Where::kFile; }
    bool OnHeap() const { return where_ == Where::kHeap || where_ == Where::kHeapAfterFile; }

private:
    enum class Where { kHeap, kBlock, kFile, kHeapAfterFile };

    // Moves a short text off the heap, to where a large one goes; it stays
    // there where neither takes it.
    void Grow();
    bool ToBlock();
    bool ToFile();
    // Moves what the file holds to the heap, where the rest of the text
    // then goes; false when the heap cannot take it.
    bool MoveToHeap();
    // Whether `count` more bytes stay within the limit, outside the heap.
    bool Fits(std::size_t count);
    void LeaveHeapFor(Where where);
    PipeMove ReadIntoFile(int fd, std::size_t count);

    TextLimit& limit_;
    const Place large_;
    const std::size_t short_length_;
    Where where_ = Where::kHeap;
    bool grown_ = false;  // no longer short: moved, or left where it was
    // In the block or the file.
    std::size_t length_ = 0;
    std::size_t nul_ = SIZE_MAX;  // the first NUL, where one has been seen
    posix::PageBlock block_;
    posix::FileDescriptor file_;
    void* mapping_ = nullptr;  // the finished file, read-only
    bool finished_ = false;
    bool lost_ = false;  // nothing could take the text: nothing more goes in
    bool splice_refused_ = false;
    posix::CHeapPtr<char> read_buffer_;  // for ReadIntoFile
    TextBlock heap_;
};

}  // namespace clipdump::platform
