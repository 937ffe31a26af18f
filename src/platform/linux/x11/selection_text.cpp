/*
 * Builds one text out of property values as a small state machine: a start call leaves kIdle,
 * later calls add chunks or pieces, and Finish closes the store that was filled. The incremental_
 * flag picks that store for finishing, copying and viewing alike. A failure empties both stores
 * and is final, so an object serves one transfer.
 */
#include "platform/linux/x11/selection_text.h"

namespace clipdump::platform::x11 {

PropertyValue PropertyValueOf(PropertyType type, unsigned format, std::uint32_t value_len, const char* data,
                              std::size_t carried) {
    if (format != 8 && format != 16 && format != 32) return {};
    // Widened before multiplying: 0x40000000 items of 32 bits are 4 GiB, which 32-bit arithmetic
    // would wrap to 0 and let past the next check.
    const std::uint64_t bytes = std::uint64_t{value_len} * (format / 8);
    if (bytes > carried) return {};
    return {type, format, data, static_cast<std::size_t>(bytes)};
}

SelectionText::Progress SelectionText::Start(const PropertyValue& value) {
    if (state_ != State::kIdle) return Fail();
    if (value.type == PropertyType::kIncr) {
        // Its value, a size hint, is only a hint, and optional: the file
        // grows as the chunks come.
        incremental_ = true;
        state_ = State::kReceiving;
        return Progress::kNeedChunk;
    }
    if (!value.IsText() || !value_.Append(value.data, value.size)) return Fail();
    return Finish();
}

SelectionText::Progress SelectionText::Start(const PropertyValue& value, posix::CHeapPtr<char>* reply) {
    // Only text lying beyond the reply's start can take the reply over; INCR, unreadable values
    // and calls out of turn get their usual handling from the other overload.
    if (state_ != State::kIdle || !value.IsText() || value.data <= reply->get()) return Start(value);
    return value_.TakeOver(reply, value.data, value.size) ? Finish() : Fail();
}

SelectionText::Progress SelectionText::AddChunk(const PropertyValue& value) {
    if (state_ == State::kDone) return Progress::kDone;  // the transfer has ended
    if (state_ != State::kReceiving) return Fail();
    if (value.type == PropertyType::kNone) return Progress::kNeedChunk;
    // An unreadable value has size 0 too, but format 0, so it fails below rather than passing for
    // the end.
    if (value.size == 0 && value.format != 0) return Finish();  // of any type: the end marker
    if (!value.IsText() || !chunks_.Append(value.data, value.size)) return Fail();
    return Progress::kNeedChunk;
}

SelectionText::Progress SelectionText::StartPieces(const PropertyValue& first, std::size_t length) {
    if (state_ != State::kIdle || !first.IsText() || first.size >= length || !value_.Reserve(length) ||
        !value_.Append(first.data, first.size)) {
        return Fail();
    }
    pieces_length_ = length;
    state_ = State::kPieces;
    return Progress::kNeedChunk;
}

SelectionText::Progress SelectionText::AddPiece(const PropertyValue& piece) {
    // The subtraction cannot wrap, as each piece is held to what remains: with 8 of 10 bytes read,
    // 2 more finish the value and 3 fail.
    if (state_ != State::kPieces || !piece.IsText() || piece.size > pieces_length_ - value_.length() ||
        !value_.Append(piece.data, piece.size)) {
        return Fail();
    }
    return value_.length() == pieces_length_ ? Finish() : Progress::kNeedChunk;
}

SelectionText::Progress SelectionText::Fail() {
    value_.Clear();
    chunks_.Clear();
    state_ = State::kFailed;
    return Progress::kFailed;
}

SelectionText::Progress SelectionText::Finish() {
    // Finishing a store can itself fail, so kDone is set only afterwards.
    if (!(incremental_ ? chunks_.Finish() : value_.Finish())) return Fail();
    state_ = State::kDone;
    return Progress::kDone;
}

posix::TextCopy SelectionText::Copy(std::uint32_t size) {
    if (state_ != State::kDone) return {};
    return incremental_ ? chunks_.Copy(size) : value_.Copy(size);
}

BlockView SelectionText::view() const {
    if (state_ != State::kDone) return {};
    return incremental_ ? chunks_.view() : value_.view();
}

}  // namespace clipdump::platform::x11
