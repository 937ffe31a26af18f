#include "platform/x11_selection_text.h"

#include <algorithm>
#include <cstring>

namespace clipdump::platform {

namespace {

// An INCR size hint is only a hint: reserve for it up to this much at once,
// and grow past it only as bytes actually arrive. Fuzz builds set a small
// cap, so that short inputs cross it.
#ifdef CLIPDUMP_MAX_INCR_RESERVATION
constexpr std::size_t kMaxReservation = CLIPDUMP_MAX_INCR_RESERVATION;
#else
constexpr std::size_t kMaxReservation = 256u << 20;
#endif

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

SelectionText::Progress SelectionText::Start(const PropertyValue& value) {
    if (state_ != State::kIdle) return Fail();
    if (value.type == PropertyType::kIncr) {
        // The size hint is optional: some owners send INCR with no value.
        std::uint32_t hint = 0;
        if (value.format == 32 && value.size >= sizeof hint) std::memcpy(&hint, value.data, sizeof hint);
        if (!block_.Reserve(std::min<std::size_t>(hint, kMaxReservation))) return Fail();
        state_ = State::kReceiving;
        return Progress::kNeedChunk;
    }
    if (!IsText(value) || !block_.Append(value.data, value.size)) return Fail();
    return Finish();
}

SelectionText::Progress SelectionText::AddChunk(const PropertyValue& value) {
    if (state_ == State::kDone) return Progress::kDone;  // the transfer has ended
    if (state_ != State::kReceiving) return Fail();
    if (value.type == PropertyType::kNone) return Progress::kNeedChunk;
    if (value.size == 0 && value.format != 0) return Finish();  // of any type: the end marker
    if (!IsText(value) || !block_.Append(value.data, value.size)) return Fail();
    return Progress::kNeedChunk;
}

SelectionText::Progress SelectionText::Fail() {
    block_.Clear();
    state_ = State::kFailed;
    return Progress::kFailed;
}

SelectionText::Progress SelectionText::Finish() {
    if (!block_.Finish()) return Fail();
    state_ = State::kDone;
    return Progress::kDone;
}

}  // namespace clipdump::platform
