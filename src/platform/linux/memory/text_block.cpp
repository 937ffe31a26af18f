#include "platform/linux/memory/text_block.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/posix/memory/huge_pages.h"

namespace clipdump::platform {

TextBlock::~TextBlock() { std::free(data_); }

bool TextBlock::Reserve(std::size_t length) {
    const std::size_t most = limit_.Longest(length, copies_);
    if (length > most) return false;
    if (length < capacity_) return true;
    // Grow geometrically so that many small pieces cost few reallocations,
    // but never past what the limit allows.
    const std::size_t wanted = std::max(length + 1, std::min(capacity_ * 2, most + 1));
    char* grown = static_cast<char*>(std::realloc(data_, wanted));
    if (grown == nullptr) return false;
    posix::PreferHugePages(grown, wanted);
    data_ = grown;
    capacity_ = wanted;
    return true;
}

bool TextBlock::Append(const char* bytes, std::size_t count) {
    char* room = Room(count);
    if (room == nullptr) return false;
    if (count != 0) std::memcpy(room, bytes, count);
    Commit(count);
    return true;
}

void TextBlock::Commit(std::size_t count) {
    NoteFirstNul(data_ + length_, count, length_, &nul_);
    length_ += count;
}

bool TextBlock::TakeOver(posix::CHeapPtr<char>* allocation, const char* bytes, std::size_t length) {
    if (data_ != nullptr || bytes <= allocation->get() || length > kMaxTextLength ||
        length > limit_.Longest(length, copies_)) {
        return false;
    }
    // The byte that follows the text there is the NUL's.
    data_ = allocation->release();
    std::memmove(data_, bytes, length);
    capacity_ = length + 1;
    Commit(length);
    return true;
}

char* TextBlock::Room(std::size_t count) {
    if (count > kMaxTextLength - length_ || !Reserve(length_ + count)) return nullptr;
    return data_ + length_;
}

bool TextBlock::Finish() {
    // Even an empty text needs this call, which allocates the byte for its NUL.
    if (!Reserve(length_)) return false;
    data_[length_] = '\0';
    finished_ = true;
    return true;
}

posix::TextCopy TextBlock::Copy(std::uint32_t size) {
    if (!finished_ || size == 0 || size > this->size()) return {};
    const auto nul = static_cast<std::uint32_t>(std::min({nul_, length_, std::size_t{size}}));
    posix::CHeapPtr<char> bytes(std::exchange(data_, nullptr));
    Clear();
    return posix::TextCopy::TakingHeap(std::move(bytes), size, nul);
}

void TextBlock::Clear() {
    std::free(data_);
    data_ = nullptr;
    length_ = capacity_ = 0;
    nul_ = SIZE_MAX;
    finished_ = false;
}

}  // namespace clipdump::platform
