#include "platform/linux/memory/text_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/linux/memory/huge_pages.h"

namespace clipdump::platform {

TextCopy TextCopy::Of(const BlockView& block, std::uint32_t size) {
    TextCopy copy;
    if (size == 0 || size > block.size) return copy;
    if (block.file >= 0) {
        // A descriptor of its own: the block's goes with the clipboard.
        copy.file_ = FileDescriptor(fcntl(block.file, F_DUPFD_CLOEXEC, 3));
        copy.piece_size_ = std::min<std::size_t>(kPieceSize, size);
        copy.bytes_.reset(static_cast<char*>(std::malloc(copy.piece_size_)));
        if (!copy.file_ || copy.bytes_ == nullptr) return {};
    } else {
        copy.bytes_.reset(static_cast<char*>(std::malloc(size)));
        if (copy.bytes_ == nullptr) return {};
        PreferHugePages(copy.bytes_.get(), size);
        std::memcpy(copy.bytes_.get(), block.data, size);
    }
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
