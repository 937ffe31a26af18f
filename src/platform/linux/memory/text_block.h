// A clipboard text block assembled from pieces as they arrive: the bytes,
// then one NUL, in one allocation whose size fits in 32 bits, like a
// CF_TEXT block. The Linux clipboards hand it to the dump as their handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/linux/memory/text_limit.h"
#include "platform/posix/memory/c_heap.h"
#include "platform/posix/memory/text_copy.h"

namespace clipdump::platform {

// A finished block as the dump sees it: `size` bytes at `data`, the text and
// then its NUL; null and 0 for none. Its owner makes its private copy.
struct BlockView {
    const char* data = nullptr;
    std::uint32_t size = 0;
};

// Where `*nul` (SIZE_MAX for none yet) holds no NUL, the first among the
// `count` bytes at `bytes`, which lie at offset `at` of the text: looked at
// as they come, while they are in the cache, so that the dump need not
// read them again to find the text's end.
inline void NoteFirstNul(const char* bytes, std::size_t count, std::size_t at, std::size_t* nul) {
    if (*nul != SIZE_MAX || count == 0) return;
    const void* found = std::memchr(bytes, '\0', count);
    if (found != nullptr) *nul = at + static_cast<std::size_t>(static_cast<const char*>(found) - bytes);
}

class TextBlock {
public:
    // The longest text whose block, NUL included, has a 32-bit size. Fuzz
    // builds set a small limit, so that short inputs reach it.
#ifdef CLIPDUMP_MAX_TEXT_LENGTH
    static constexpr std::size_t kMaxTextLength = CLIPDUMP_MAX_TEXT_LENGTH;
#else
    static constexpr std::size_t kMaxTextLength = UINT32_MAX - 1;
#endif

    // A block of at most the text that `limit` leaves a holder of `copies`
    // copies of it (see TextLimit::Longest).
    TextBlock(TextLimit& limit, int copies) : limit_(limit), copies_(copies) {}
    ~TextBlock();
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    // Makes room for `length` text bytes in all, and the NUL after them.
    // False when that is past the limit, or memory runs out.
    bool Reserve(std::size_t length);
    // Appends `count` bytes; false, with nothing appended, as Reserve.
    bool Append(const char* bytes, std::size_t count);
    // Into an empty block, the `length` bytes at `bytes`, which lie inside
    // `*allocation` (of the C heap) after at least one byte of it: the
    // allocation becomes the block, the bytes moved to its start, rather
    // than copied into fresh memory. False as Reserve, with `*allocation`
    // left as it was.
    bool TakeOver(posix::CHeapPtr<char>* allocation, const char* bytes, std::size_t length);
    // At least `count` bytes of room after the text, for a read to fill and
    // Commit to append; null as Reserve.
    char* Room(std::size_t count);
    void Commit(std::size_t count);
    // Ends the text with its NUL; after that, data() and size() hold the
    // block. False as Reserve.
    bool Finish();
    // Drops everything held.
    void Clear();
    // The private copy of the first `size` bytes (0 < size <= size()) of the
    // finished block: the block itself, which the copy takes over, so that
    // its bytes are not copied again, with where its first NUL is; this
    // holds nothing after it. None where there is no finished block, or it
    // is shorter.
    posix::TextCopy Copy(std::uint32_t size);

    // Text bytes held so far, finished or not, and the most it may hold.
    const char* text() const { return data_; }
    std::size_t length() const { return length_; }
    // The first NUL among them; SIZE_MAX for none.
    std::size_t first_nul() const { return nul_; }
    std::size_t MaxLength() { return limit_.Longest(length_, copies_); }
    // The block once finished; null and 0 until then.
    const char* data() const { return finished_ ? data_ : nullptr; }
    std::uint32_t size() const { return finished_ ? static_cast<std::uint32_t>(length_ + 1) : 0; }
    BlockView view() const { return {data(), size()}; }

private:
    TextLimit& limit_;
    const int copies_;
    char* data_ = nullptr;
    std::size_t length_ = 0;    // text bytes held, not counting the NUL
    std::size_t capacity_ = 0;  // bytes allocated at data_
    // The first NUL among the text's bytes, found as they come; none yet.
    std::size_t nul_ = SIZE_MAX;
    bool finished_ = false;
};

}  // namespace clipdump::platform
