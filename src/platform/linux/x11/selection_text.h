// Assembly of an X11 selection's text from the property values an owner
// hands over, kept apart from the protocol I/O so that any sequence of
// values, however hostile, can be fed to it directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/linux/memory/large_text.h"
#include "platform/linux/memory/text_block.h"

namespace clipdump::platform::x11 {

// The kinds of property type that matter here.
enum class PropertyType {
    kText,   // any text type (see IsTextTypeName)
    kIncr,   // INCR: the text follows in chunks
    kOther,  // anything else, or a value that cannot be read
    kNone,   // no property at all: it has been deleted, or was never set
};

// One property value as read: `size` bytes at `data`, in items of `format`
// bits (8, 16 or 32 when the property exists).
struct PropertyValue {
    PropertyType type = PropertyType::kOther;
    unsigned format = 0;
    const char* data = nullptr;
    std::size_t size = 0;

    // Text is 8-bit data under a text type; any other format is not text,
    // whatever its type says.
    bool IsText() const { return type == PropertyType::kText && format == 8; }
};

// The value that a GetProperty reply holds: `value_len` items of `format`
// bits at `data`, in a reply that carries `carried` bytes there. A value that
// claims more than the reply carries, or whose format is not 8, 16 or 32, is
// taken as an unreadable value of no type (kOther, format 0), so nothing
// past the reply is ever read.
PropertyValue PropertyValueOf(PropertyType type, unsigned format, std::uint32_t value_len, const char* data,
                              std::size_t carried);

// A selection's text as a block: one value's text on the heap (a TextBlock),
// an INCR transfer's chunks as a LargeText, whose private copy costs
// nothing, however large the text.
//
// Start takes the value that the selection was converted into; an INCR value
// asks for chunks, which AddChunk takes until a zero-length value that the
// owner wrote ends the transfer. A property found gone (kNone) is no chunk
// and no end: its notice was stale, the value already taken with an earlier
// one. Only 8-bit text is accepted, and a text never passes its limit (at
// most 4 GiB - 2 bytes, so that the block, NUL included, has a 32-bit
// size). Anything else fails the transfer for good.
class SelectionText {
public:
    enum class Progress { kNeedChunk, kDone, kFailed };

    // A text of at most what `limit` allows: a value is held once, on the
    // heap, in its reply where it came whole or read into its block piece
    // by piece, which becomes its private copy.
    explicit SelectionText(TextLimit& limit) : value_(limit, 1), chunks_(limit) {}

    Progress Start(const PropertyValue& value);
    // Start for a value whose bytes lie in `*reply` (of the C heap), after
    // its header: a value of text may take the reply over as its block,
    // rather than copy its bytes.
    Progress Start(const PropertyValue& value, posix::CHeapPtr<char>* reply);
    Progress AddChunk(const PropertyValue& value);
    // A single value too long for one reply comes in pieces: StartPieces
    // takes the first and the value's whole `length`, which must fit in
    // the room before any more of it is taken; AddPiece each piece after
    // it, in order, until that length is reached (kDone).
    Progress StartPieces(const PropertyValue& first, std::size_t length);
    Progress AddPiece(const PropertyValue& piece);

    // The block, finished once a call has returned kDone; none until then.
    BlockView view() const;
    // Its private copy, made by the block's owner (see text_copy.h); none
    // until then.
    posix::TextCopy Copy(std::uint32_t size);

private:
    enum class State { kIdle, kReceiving, kPieces, kDone, kFailed };

    Progress Fail();
    Progress Finish();

    State state_ = State::kIdle;
    bool incremental_ = false;
    std::size_t pieces_length_ = 0;  // the whole of a value in pieces
    TextBlock value_;                // the text of a single value
    LargeText chunks_;               // the text of an INCR transfer
};

}  // namespace clipdump::platform::x11
