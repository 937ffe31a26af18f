#include "platform/selection_text.h"

#include "platform/huge_pages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace clipdump::platform {

namespace {

// The longest text whose block, NUL included, has a 32-bit size.
constexpr std::size_t kMaxTextLength = UINT32_MAX - 1;

// An INCR size hint is only a hint: reserve for it up to this much at once,
// and grow past it only as bytes actually arrive.
constexpr std::size_t kMaxReservation = 256u << 20;

bool IsText(const PropertyValue& value) {
    return value.type == PropertyType::kText && value.format == 8;
}

}  // namespace

PropertyValue PropertyValueOf(PropertyType type, unsigned format, std::uint32_t value_len, const char* data,
                              std::size_t carried) {
    if (format != 8 && format != 16 && format != 32) return {};
    const std::uint64_t bytes = std::uint64_t{value_len} * (format / 8);
    if (bytes > carried) return {};
    return {type, format, data, static_cast<std::size_t>(bytes)};
}

SelectionText::~SelectionText() { std::free(data_); }

SelectionText::Progress SelectionText::Start(const PropertyValue& value) {
    if (state_ != State::kIdle) return Fail();
    if (value.type == PropertyType::kIncr) {
        // The size hint is optional: some owners send INCR with no value.
        std::uint32_t hint = 0;
        if (value.format == 32 && value.size >= sizeof hint) std::memcpy(&hint, value.data, sizeof hint);
        if (!Reserve(std::min<std::size_t>(hint, kMaxReservation))) return Fail();
        state_ = State::kReceiving;
        return Progress::kNeedChunk;
    }
    if (!IsText(value) || !Reserve(value.size) || !Append(value.data, value.size)) return Fail();
    return Finish();
}

SelectionText::Progress SelectionText::AddChunk(const PropertyValue& value) {
    if (state_ == State::kDone) return Progress::kDone;  // the transfer has ended
    if (state_ != State::kReceiving) return Fail();
    if (value.size == 0) return Finish();  // of any type: the end marker
    if (!IsText(value) || !Append(value.data, value.size)) return Fail();
    return Progress::kNeedChunk;
}

SelectionText::Progress SelectionText::Fail() {
    std::free(data_);
    data_ = nullptr;
    length_ = capacity_ = 0;
    state_ = State::kFailed;
    return Progress::kFailed;
}

SelectionText::Progress SelectionText::Finish() {
    if (!Reserve(length_)) return Fail();
    data_[length_] = '\0';
    state_ = State::kDone;
    return Progress::kDone;
}

// Makes room for `length` text bytes and the NUL after them.
bool SelectionText::Reserve(std::size_t length) {
    if (length > kMaxTextLength) return false;
    if (length < capacity_) return true;
    // Grow geometrically so that many small chunks cost few reallocations.
    const std::size_t wanted = std::max(length + 1, std::min(capacity_ * 2, kMaxTextLength + 1));
    char* grown = static_cast<char*>(std::realloc(data_, wanted));
    if (grown == nullptr) return false;
    PreferHugePages(grown, wanted);
    data_ = grown;
    capacity_ = wanted;
    return true;
}

bool SelectionText::Append(const char* bytes, std::size_t count) {
    if (count > kMaxTextLength - length_ || !Reserve(length_ + count)) return false;
    if (count != 0) std::memcpy(data_ + length_, bytes, count);
    length_ += count;
    return true;
}

}  // namespace clipdump::platform
