// Text that arrives through a pipe, in pieces of any size, until the writer
// closes its end, held as a LargeText (see large_text.h).
//
// Into memory, each read takes all that the writer's pipe holds. A text in
// the memory file is staged instead: each piece is first moved into a pipe
// of the tool's own, the stage, which takes only references to the
// writer's pages, then spliced from there into the file. That copy is the
// slow part, so it goes a step at a time, and the writer's pipe is emptied
// into the stage again between steps: a writer that gives up on a pipe it
// finds full (the X11 bridges of KWin and sway do) meets room as often as
// it would with `cat` reading. Where the system refuses splice, the file
// takes the bytes from the writer's pipe itself, the plain way.
#pragma once

#include <cstddef>

#include "platform/linux/memory/large_text.h"
#include "platform/posix/file_descriptor.h"

namespace clipdump::platform::wayland {

// Asks for the pipe `fd` to hold `size` bytes; where a system limit refuses
// that, for the largest of its halves that the limit allows, down to the
// usual 64 KiB, which the pipe keeps if none is allowed.
void RequestPipeSize(int fd, std::size_t size);

class PipeText {
public:
    enum class Progress { kMore, kDone, kFailed };

    // One Drain takes at most `move_size` bytes (at least 1) from the
    // writer's pipe; the text takes at most what `limit` allows.
    PipeText(std::size_t move_size, TextLimit& limit, LargeText::Place large = LargeText::Place::kAsOffered,
             std::size_t short_length = LargeText::kShortLength)
        : move_size_(move_size), text_(limit, large, short_length) {}
    PipeText(const PipeText&) = delete;
    PipeText& operator=(const PipeText&) = delete;

    // Takes what the pipe `fd` holds now, up to move_size bytes, and sets
    // `*moved` to their count (0 when it has nothing ready); then copies
    // one step of what was taken into the text. kDone at the end of the
    // stream, once all is copied, which finishes the block; kFailed, for
    // good, as soon as the text does not fit in its limit, or the system
    // refuses.
    Progress Drain(int fd, std::size_t* moved);
    // Whether bytes taken are still to be copied: Drain again, without
    // waiting for the writer.
    bool Staged() const { return staged_ != 0; }

    // The block, finished once Drain has returned kDone.
    BlockView view() const { return text_.view(); }
    // Its private copy (see LargeText::Copy).
    posix::TextCopy Copy(std::uint32_t size) { return text_.Copy(size); }

private:
    bool OpenStage();
    Progress Fail();

    std::size_t move_size_;
    LargeText text_;
    posix::FileDescriptor stage_out_;  // the tool's own pipe: its read end
    posix::FileDescriptor stage_in_;   // and its write end
    std::size_t stage_size_ = 0;
    std::size_t staged_ = 0;  // taken, not yet copied
    bool plain_ = false;      // no stage for the file, where splice is refused
    bool ended_ = false;      // the writer's end seen
    bool done_ = false;
    bool failed_ = false;
};

}  // namespace clipdump::platform::wayland
