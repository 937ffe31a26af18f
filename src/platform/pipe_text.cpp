#include "platform/pipe_text.h"

#include <algorithm>

namespace clipdump::platform {

PipeText::Room PipeText::NextRoom() {
    if (failed_) return {nullptr, 0};
    const std::size_t left = TextBlock::kMaxTextLength - block_.length();
    if (left == 0) return {&past_limit_, 1};
    const std::size_t size = std::min(left, read_size_);
    return {block_.Room(size), size};
}

PipeText::Progress PipeText::Took(std::size_t count) {
    if (failed_) return Progress::kFailed;
    if (count == 0) return block_.Finish() ? Progress::kDone : Fail();
    const std::size_t left = TextBlock::kMaxTextLength - block_.length();
    if (count > std::min(left, read_size_)) return Fail();  // past the limit, or more than was offered
    block_.Commit(count);
    return Progress::kMore;
}

PipeText::Progress PipeText::Fail() {
    block_.Clear();
    failed_ = true;
    return Progress::kFailed;
}

}  // namespace clipdump::platform
