// A run of the text on its way out: its bytes, and the file where they lie
// too, from `offset` on, where they do (`file` -1 where they do not). An
// output that can take bytes from a file moves them from there; any other
// writes them from memory, or, where they are `lasting`, may hand a pipe
// their pages themselves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clipdump::io {

struct TextPiece {
    const char* data;
    std::size_t size;
    int file = -1;
    std::uint64_t offset = 0;
    // Known to hold no NUL: the text's end is not among them.
    bool nul_free = false;
    // Never written again while the process lives (their pages may be
    // given back, not reused), so that a pipe may hold references to
    // them rather than copies.
    bool lasting = false;
};

}  // namespace clipdump::io
