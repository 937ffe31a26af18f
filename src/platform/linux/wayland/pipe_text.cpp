#include "platform/linux/wayland/pipe_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace clipdump::platform {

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
    stage_out_ = FileDescriptor(ends[0]);
    stage_in_ = FileDescriptor(ends[1]);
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
    // Without a stage of its own, the text is read the plain way.
    if (!plain_ && !OpenStage()) plain_ = true;
    if (!ended_ && (plain_ ? staged_ == 0 : staged_ < stage_size_)) {
        // One byte past the limit shows a text that does not fit.
        const std::size_t most = file_.MaxLength();
        const std::size_t held = file_.length() + staged_;
        if (held > most) return Fail();
        const std::size_t room = most - held + 1;
        ssize_t count = -1;
        errno = EAGAIN;
        if (!plain_) {
            const std::size_t wanted = std::min({room, move_size_, stage_size_ - staged_});
            count = splice(fd, nullptr, stage_in_.get(), nullptr, wanted, SPLICE_F_NONBLOCK);
            // What the stage holds already goes first; the rest goes
            // straight into the file, which reads it the plain way.
            if (count < 0 && SpliceRefused(errno)) {
                plain_ = true;
                errno = EAGAIN;
            }
        }
        if (plain_ && staged_ == 0) count = file_.SpliceFrom(fd, std::min({room, move_size_, kCopyStep}));
        if (count < 0 && errno != EAGAIN && errno != EINTR) return Fail();
        // Into an empty stage, EAGAIN can only be the writer's pipe's.
        if (count < 0 && errno == EAGAIN && staged_ == 0) found_empty_ = true;
        if (count == 0) ended_ = true;
        if (count > 0) {
            if (static_cast<std::size_t>(count) >= room) return Fail();
            if (!plain_) staged_ += static_cast<std::size_t>(count);
            if (found_empty_) last_piece_ = 0;
            found_empty_ = false;
            last_piece_ += static_cast<std::size_t>(count);
            *moved = static_cast<std::size_t>(count);
        }
    }
    if (staged_ != 0) {
        const ssize_t copied = file_.SpliceFrom(stage_out_.get(), std::min({staged_, move_size_, kCopyStep}));
        // The stage holds bytes, so EAGAIN is no want of them: tried again
        // at the next step, as EINTR is, while the owner's wait lasts.
        if (copied < 0 && errno != EINTR && errno != EAGAIN) return Fail();
        if (copied == 0) return Fail();  // the stage holds them: it cannot have ended
        if (copied > 0) staged_ -= static_cast<std::size_t>(copied);
    }
    if (!ended_ || staged_ != 0) return Progress::kMore;
    if (!file_.Finish()) return Fail();
    done_ = true;
    return Progress::kDone;
}

PipeText::Progress PipeText::Fail() {
    file_.Clear();
    failed_ = true;
    return Progress::kFailed;
}

}  // namespace clipdump::platform
