// Text that arrives through a pipe, in pieces of any size, until the writer
// closes its end.
//
// Each piece is first moved into a pipe of the tool's own, the stage, which
// takes only references to the writer's pages, then spliced from there into
// a memory file (see memory_file.h). The copy into the memory file is the
// slow part, so it goes a step at a time, and the writer's pipe is emptied
// into the stage again between steps: a writer that gives up on a pipe it
// finds full (the X11 bridges of KWin and sway do) meets room as often as
// it would with `cat` reading. Where the system refuses splice, the file
// takes the bytes from the writer's pipe itself, the plain way (see
// MemoryFile::SpliceFrom). The finished block is the file, mapped: the text
// and one NUL.
#pragma once

#include <cstddef>

#include "platform/linux/memory/memory_file.h"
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
    PipeText(std::size_t move_size, TextLimit& limit) : move_size_(move_size), file_(limit) {}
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
    BlockView view() const { return file_.view(); }
    // Its private copy (see MemoryFile::Copy).
    posix::TextCopy Copy(std::uint32_t size) { return file_.Copy(size); }

private:
    bool OpenStage();
    Progress Fail();

    std::size_t move_size_;
    MemoryFile file_;
    posix::FileDescriptor stage_out_;  // the tool's own pipe: its read end
    posix::FileDescriptor stage_in_;   // and its write end
    std::size_t stage_size_ = 0;
    std::size_t staged_ = 0;  // taken, not yet copied
    bool plain_ = false;      // no stage, where splice is refused
    bool ended_ = false;      // the writer's end seen
    bool done_ = false;
    bool failed_ = false;
};

}  // namespace clipdump::platform::wayland
