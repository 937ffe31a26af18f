// Assembly of an X11 selection's text from the property values an owner
// hands over, kept apart from the protocol I/O so that any sequence of
// values, however hostile, can be fed to it directly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clipdump::platform {

// The kinds of property type that matter here.
enum class PropertyType {
    kText,   // UTF8_STRING or STRING
    kIncr,   // INCR: the text follows in chunks
    kOther,  // anything else, or no property at all
};

// One property value as read: `size` bytes at `data`, in items of `format`
// bits (8, 16 or 32 when the property exists).
struct PropertyValue {
    PropertyType type = PropertyType::kOther;
    unsigned format = 0;
    const char* data = nullptr;
    std::size_t size = 0;
};

// The value that a GetProperty reply holds: `value_len` items of `format`
// bits at `data`, in a reply that carries `carried` bytes there. A value that
// claims more than the reply carries, or whose format is not 8, 16 or 32, is
// taken as no property at all, so nothing past the reply is ever read.
PropertyValue PropertyValueOf(PropertyType type, unsigned format, std::uint32_t value_len, const char* data,
                              std::size_t carried);

// A selection's text as a CF_TEXT-style block: the bytes, then one NUL.
//
// Start takes the value that the selection was converted into; an INCR value
// asks for chunks, which AddChunk takes until a zero-length one ends the
// transfer. Only 8-bit text is accepted, and a block never exceeds 4 GiB - 1
// bytes, NUL included. Anything else fails the transfer for good.
class SelectionText {
public:
    enum class Progress { kNeedChunk, kDone, kFailed };

    SelectionText() = default;
    ~SelectionText();
    SelectionText(const SelectionText&) = delete;
    SelectionText& operator=(const SelectionText&) = delete;

    Progress Start(const PropertyValue& value);
    Progress AddChunk(const PropertyValue& value);

    // The block, once a call has returned kDone; null and 0 until then.
    const char* data() const { return state_ == State::kDone ? data_ : nullptr; }
    std::uint32_t size() const { return state_ == State::kDone ? static_cast<std::uint32_t>(length_ + 1) : 0; }

private:
    enum class State { kIdle, kReceiving, kDone, kFailed };

    Progress Fail();
    Progress Finish();
    bool Reserve(std::size_t length);
    bool Append(const char* bytes, std::size_t count);

    State state_ = State::kIdle;
    char* data_ = nullptr;
    std::size_t length_ = 0;    // text bytes held, not counting the NUL
    std::size_t capacity_ = 0;  // bytes allocated at data_
};

}  // namespace clipdump::platform
