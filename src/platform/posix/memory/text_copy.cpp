#include "platform/posix/memory/text_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace clipdump::platform {

TextCopy TextCopy::SharingFile(int file, std::uint32_t size) {
    TextCopy copy;
    if (size == 0) return copy;
    // A descriptor of its own: the block's goes with the clipboard.
    copy.file_ = FileDescriptor(fcntl(file, F_DUPFD_CLOEXEC, 3));
    copy.piece_size_ = std::min<std::size_t>(kPieceSize, size);
    copy.bytes_.reset(static_cast<char*>(std::malloc(copy.piece_size_)));
    if (!copy.file_ || copy.bytes_ == nullptr) return {};
    copy.size_ = size;
    return copy;
}

TextCopy TextCopy::TakingHeap(CHeapPtr<char> bytes, std::uint32_t size) {
    TextCopy copy;
    if (size == 0 || bytes == nullptr) return copy;
    copy.bytes_ = std::move(bytes);
    copy.size_ = size;
    return copy;
}

CopyPiece TextCopy::Read(std::uint32_t offset) {
    if (!file_) return {bytes_.get() + offset, size_ - offset};
    const std::size_t wanted = std::min<std::size_t>(piece_size_, size_ - offset);
    for (;;) {
        const ssize_t count = pread(file_.get(), bytes_.get(), wanted, static_cast<off_t>(offset));
        if (count > 0) return {bytes_.get(), static_cast<std::uint32_t>(count), file_.get()};
        if (count < 0 && errno == EINTR) continue;
        return {bytes_.get(), 0};
    }
}

}  // namespace clipdump::platform
