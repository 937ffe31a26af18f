// Text that arrives through a pipe, in pieces of any size, until the writer
// closes its end.
//
// The pieces are spliced straight from the pipe into a memory file: the
// bytes never pass through the tool's own memory, no page is zero-filled
// for them, and the pipe is drained as fast as the kernel can move pages,
// so that a writer that gives up on a full pipe (sway's X11 bridge does)
// meets room. The finished block is the file, mapped: the text and one NUL.
// The file stays open with it, for a copy made in the kernel.
#pragma once

#include <cstddef>

#include "platform/text_block.h"

namespace clipdump::platform {

class PipeText {
public:
    enum class Progress { kMore, kDone, kFailed };

    // One Drain moves at most `move_size` bytes (at least 1).
    explicit PipeText(std::size_t move_size) : move_size_(move_size) {}
    ~PipeText();
    PipeText(const PipeText&) = delete;
    PipeText& operator=(const PipeText&) = delete;

    // Moves what the pipe `fd` holds now, up to move_size bytes, into the
    // text, and sets `*moved` to their count; 0 with kMore when the pipe
    // has nothing ready. kDone at the end of the stream, which finishes the
    // block; kFailed, for good, when the text does not fit (see
    // TextBlock::kMaxTextLength) or the system refuses.
    Progress Drain(int fd, std::size_t* moved);

    // The block, finished once Drain has returned kDone.
    BlockView view() const {
        if (mapping_ == nullptr) return {};
        return {mapping_, static_cast<std::uint32_t>(length_ + 1), file_};
    }

private:
    Progress Finish();
    Progress Fail();

    std::size_t move_size_;
    int file_ = -1;
    std::size_t length_ = 0;  // text bytes held
    const char* mapping_ = nullptr;
    bool failed_ = false;
};

}  // namespace clipdump::platform
