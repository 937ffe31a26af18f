// Text that arrives through a pipe, in pieces of any size, until the writer
// closes its end.
//
// Each piece is first moved into a pipe of the tool's own, which takes only
// references to the writer's pages, then spliced from there into a memory
// file (see memory_file.h). A pipe stays locked while it is read, and the
// copy into the memory file is the slow part: made from the tool's own
// pipe, it leaves the writer free to fill its pipe again meanwhile. Both
// are as fast as the kernel can move pages, so that a writer that gives up
// on a full pipe (the X11 bridges of KWin and sway do) meets room. The
// finished block is the file, mapped: the text and one NUL.
#pragma once

#include <cstddef>

#include "platform/linux/memory/memory_file.h"

namespace clipdump::platform {

// Asks for the pipe `fd` to hold `size` bytes; where a system limit refuses
// that, for the largest of its halves that the limit allows, down to the
// usual 64 KiB, which the pipe keeps if none is allowed.
void RequestPipeSize(int fd, std::size_t size);

class PipeText {
public:
    enum class Progress { kMore, kDone, kFailed };

    // One Drain moves at most `move_size` bytes (at least 1); the text
    // takes at most the room given.
    explicit PipeText(std::size_t move_size, TextRoom room = TextRoom::Unlimited())
        : move_size_(move_size), file_(room) {}
    ~PipeText();
    PipeText(const PipeText&) = delete;
    PipeText& operator=(const PipeText&) = delete;

    // Moves what the pipe `fd` holds now, up to move_size bytes, into the
    // text, and sets `*moved` to their count; 0 with kMore when the pipe
    // has nothing ready. kDone at the end of the stream, which finishes the
    // block; kFailed, for good, as soon as the text does not fit in its
    // room, or the system refuses.
    Progress Drain(int fd, std::size_t* moved);

    // The block, finished once Drain has returned kDone.
    BlockView view() const { return file_.view(); }

private:
    bool OpenStage();
    Progress Fail();

    std::size_t move_size_;
    MemoryFile file_;
    int stage_[2] = {-1, -1};  // the tool's own pipe: read end, write end
    bool done_ = false;
    bool failed_ = false;
};

}  // namespace clipdump::platform
