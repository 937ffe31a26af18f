#include "platform/pipe_text.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace clipdump::platform {

PipeText::~PipeText() {
    if (mapping_ != nullptr) munmap(const_cast<char*>(mapping_), length_ + 1);
    if (file_ >= 0) close(file_);
}

PipeText::Progress PipeText::Drain(int fd, std::size_t* moved) {
    *moved = 0;
    if (failed_) return Progress::kFailed;
    if (mapping_ != nullptr) return Progress::kDone;
    if (file_ < 0) {
        file_ = memfd_create("clipdump-text", MFD_CLOEXEC);
        if (file_ < 0) return Fail();
    }
    // One byte past the limit shows a text that does not fit.
    const std::size_t room = TextBlock::kMaxTextLength - length_ + 1;
    loff_t at = static_cast<loff_t>(length_);
    const ssize_t count = splice(fd, nullptr, file_, &at, std::min(room, move_size_), SPLICE_F_NONBLOCK);
    if (count < 0) return errno == EAGAIN || errno == EINTR ? Progress::kMore : Fail();
    if (count == 0) return Finish();
    if (static_cast<std::size_t>(count) >= room) return Fail();
    length_ += static_cast<std::size_t>(count);
    *moved = static_cast<std::size_t>(count);
    return Progress::kMore;
}

// Ends the text with its NUL, the zero byte that growing the file by one
// adds, and maps the whole block. Its pages are mapped only as they are
// read: a copy made from the file may never touch them.
PipeText::Progress PipeText::Finish() {
    if (ftruncate(file_, static_cast<off_t>(length_ + 1)) != 0) return Fail();
    void* mapping = mmap(nullptr, length_ + 1, PROT_READ, MAP_PRIVATE, file_, 0);
    if (mapping == MAP_FAILED) return Fail();
    mapping_ = static_cast<const char*>(mapping);
    return Progress::kDone;
}

PipeText::Progress PipeText::Fail() {
    if (file_ >= 0) close(file_);
    file_ = -1;
    failed_ = true;
    return Progress::kFailed;
}

}  // namespace clipdump::platform
