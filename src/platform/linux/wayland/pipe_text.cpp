#include "platform/linux/wayland/pipe_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "io/refused.h"

namespace clipdump::platform::wayland {

void RequestPipeSize(int fd, std::size_t size) {
    constexpr std::size_t kUsualSize = 64 << 10;
    size = std::min<std::size_t>(size, INT_MAX);
    while (size > kUsualSize && fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size)) < 0) size /= 2;
}

// The tool's own pipe, as large as one move where the system allows it;
// else it takes less at a time.
bool PipeText::OpenStage() {
    if (stage_out_) return true;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    stage_out_ = posix::FileDescriptor(ends[0]);
    stage_in_ = posix::FileDescriptor(ends[1]);
    RequestPipeSize(stage_in_.get(), move_size_);
    const int size = fcntl(stage_in_.get(), F_GETPIPE_SZ);
    stage_size_ = size > 0 ? static_cast<std::size_t>(size) : 4096;
    return true;
}

namespace {

// What one step copies: cat's share, so that the writer's pipe waits no
// longer between two looks than it would for cat.
constexpr std::size_t kCopyStep = 128 << 10;

}  // namespace

PipeText::Progress PipeText::Drain(int fd, std::size_t* moved) {
    *moved = 0;
    if (failed_) return Progress::kFailed;
    if (done_) return Progress::kDone;
    // Only a text in the memory file is staged; without a stage of its own,
    // the file reads the writer's pipe the plain way.
    if (!plain_ && text_.InFile() && !OpenStage()) plain_ = true;
    const bool staging = !plain_ && text_.InFile();
    if (!ended_ && (staging ? staged_ < stage_size_ : staged_ == 0)) {
        // One byte past the limit shows a text that does not fit.
        const std::size_t most = text_.MaxLength();
        const std::size_t held = text_.length() + staged_;
        if (held > most) return Fail();
        const std::size_t room = most - held + 1;
        PipeMove move{PipeMove::Result::kNoneNow};
        bool direct = !staging;
        if (staging) {
            const std::size_t wanted = std::min({room, move_size_, stage_size_ - staged_});
            const ssize_t spliced = splice(fd, nullptr, stage_in_.get(), nullptr, wanted, SPLICE_F_NONBLOCK);
            if (spliced > 0) {
                move = {PipeMove::Result::kMoved, static_cast<std::size_t>(spliced)};
            } else if (spliced == 0) {
                move = {PipeMove::Result::kEnded};
            } else if (io::Refused(errno)) {
                // What the stage holds already goes first; the rest goes
                // straight into the file, which reads it the plain way.
                plain_ = true;
                direct = staged_ == 0;
            } else if (errno != EAGAIN && errno != EINTR) {
                return Fail();
            }
        }
        // Into memory, as much as the writer's pipe holds; into the file,
        // a step at a time.
        if (direct) move = text_.MoveFrom(fd, std::min({room, move_size_, text_.InFile() ? kCopyStep : move_size_}));
        switch (move.result) {
            case PipeMove::Result::kFailed: return Fail();
            case PipeMove::Result::kEnded: ended_ = true; break;
            case PipeMove::Result::kNoneNow: break;
            case PipeMove::Result::kMoved:
                if (move.count >= room) return Fail();
                if (!direct) staged_ += move.count;
                *moved = move.count;
                break;
        }
    }
    if (staged_ != 0) {
        const PipeMove copied = text_.MoveFrom(stage_out_.get(), std::min({staged_, move_size_, kCopyStep}));
        // The stage holds bytes, so nothing now is no want of them: tried
        // again at the next step, while the owner's wait lasts. Nor can it
        // have ended.
        if (copied.result == PipeMove::Result::kFailed || copied.result == PipeMove::Result::kEnded) return Fail();
        if (copied.result == PipeMove::Result::kMoved) staged_ -= copied.count;
    }
    if (!ended_ || staged_ != 0) return Progress::kMore;
    if (!text_.Finish()) return Fail();
    done_ = true;
    return Progress::kDone;
}

PipeText::Progress PipeText::Fail() {
    text_.Clear();
    failed_ = true;
    return Progress::kFailed;
}

}  // namespace clipdump::platform::wayland
