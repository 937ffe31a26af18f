// A run of the text on its way out: its bytes, and the file where they lie
// too, from `offset` on, where they do (`file` -1 where they do not). An
// output that can take bytes from a file moves them from there; any other
// writes them from memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clipdump::io {

struct TextPiece {
    const char* data;
    std::size_t size;
    int file = -1;
    std::uint64_t offset = 0;
};

}  // namespace clipdump::io
