/*
 * Splices a pipe into a file, one move per call, until end of stream or a failure, which later
 * calls then repeat.
 */
#include "platform/pipe_text.h"

#include <algorithm>
#include <cerrno>

namespace clipdump::platform {

PipeText::Progress PipeText::Drain(int fd, std::size_t* moved) {
    *moved = 0;
    if (failed_) return Progress::kFailed;
    if (done_) return Progress::kDone;
    // One byte past the limit shows a text that does not fit.
    const std::size_t room = TextBlock::kMaxTextLength - file_.length() + 1;
    const ssize_t count = file_.SpliceFrom(fd, std::min(room, move_size_));
    // Nothing ready, or interrupted: the text so far is kept for another call.
    if (count < 0) return errno == EAGAIN || errno == EINTR ? Progress::kMore : Fail();
    if (count == 0) {
        if (!file_.Finish()) return Fail();
        done_ = true;
        return Progress::kDone;
    }
    // With the text at its limit, room is 1: end of stream still finishes it, one more byte fails.
    if (static_cast<std::size_t>(count) >= room) return Fail();
    *moved = static_cast<std::size_t>(count);
    return Progress::kMore;
}

PipeText::Progress PipeText::Fail() {
    file_.Clear();
    failed_ = true;
    return Progress::kFailed;
}

}  // namespace clipdump::platform
