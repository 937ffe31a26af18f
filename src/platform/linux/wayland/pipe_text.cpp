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

PipeText::~PipeText() {
    for (const int end : stage_) {
        if (end >= 0) close(end);
    }
}

// The tool's own pipe, as large as one move where the system allows it;
// else it takes less at a time.
bool PipeText::OpenStage() {
    if (stage_[0] >= 0) return true;
    if (pipe2(stage_, O_CLOEXEC) != 0) {
        stage_[0] = stage_[1] = -1;
        return false;
    }
    RequestPipeSize(stage_[1], move_size_);
    return true;
}

PipeText::Progress PipeText::Drain(int fd, std::size_t* moved) {
    *moved = 0;
    if (failed_) return Progress::kFailed;
    if (done_) return Progress::kDone;
    if (!OpenStage()) return Fail();
    // One byte past the room shows a text that does not fit.
    const std::size_t most = file_.MaxLength();
    if (file_.length() > most) return Fail();
    const std::size_t room = most - file_.length() + 1;
    const ssize_t count = splice(fd, nullptr, stage_[1], nullptr, std::min(room, move_size_), SPLICE_F_NONBLOCK);
    if (count < 0) return errno == EAGAIN || errno == EINTR ? Progress::kMore : Fail();
    if (count == 0) {
        if (!file_.Finish()) return Fail();
        done_ = true;
        return Progress::kDone;
    }
    if (static_cast<std::size_t>(count) >= room) return Fail();
    // The copy, while the writer fills its pipe again: all that was moved,
    // so that the tool's pipe is empty for the next move.
    for (std::size_t left = static_cast<std::size_t>(count); left != 0;) {
        const ssize_t copied = file_.SpliceFrom(stage_[0], left);
        if (copied < 0 && errno == EINTR) continue;
        if (copied <= 0) return Fail();
        left -= static_cast<std::size_t>(copied);
    }
    *moved = static_cast<std::size_t>(count);
    return Progress::kMore;
}

PipeText::Progress PipeText::Fail() {
    file_.Clear();
    failed_ = true;
    return Progress::kFailed;
}

}  // namespace clipdump::platform
