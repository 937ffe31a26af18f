// Text that arrives through a pipe in pieces of any size, until the writer
// closes its end. Each read goes straight into the text block, so that a
// large text is copied once on its way in.
#pragma once

#include <cstddef>

#include "platform/text_block.h"

namespace clipdump::platform {

class PipeText {
public:
    enum class Progress { kMore, kDone, kFailed };

    // Where a read is to go: at most `size` bytes at `data`.
    struct Room {
        char* data;
        std::size_t size;
    };

    // Reads ask for at most `read_size` bytes (at least 1) at a time.
    explicit PipeText(std::size_t read_size) : read_size_(read_size) {}

    // Room for the next read; null data when memory runs out. At the block's
    // size limit, one byte of scratch: whether anything more comes decides
    // whether the text fits.
    Room NextRoom();
    // What the read into the last NextRoom gave: a count of bytes, or 0 for
    // the end of the stream, which finishes the block. kFailed, for good,
    // when the text does not fit or memory runs out.
    Progress Took(std::size_t count);

    // The block, finished once Took has returned kDone.
    const TextBlock& block() const { return block_; }

private:
    Progress Fail();

    TextBlock block_;
    std::size_t read_size_;
    bool failed_ = false;
    char past_limit_ = 0;
};

}  // namespace clipdump::platform
