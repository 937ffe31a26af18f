// The text-mode translation: each LF becomes CR LF, every other byte (CR
// included) passes unchanged.
#pragma once

#include <cstddef>

namespace clipdump::io {

// Translates from `in` up to `end` into out[0, out_size), stopping early only
// when the next byte's translation does not fit. Advances `in` past the bytes
// consumed and returns the number of bytes written to `out`. An LF is never
// split from its CR: with out_size >= 2 every call makes progress.
std::size_t TranslateLineEnds(const char*& in, const char* end, char* out, std::size_t out_size);

}  // namespace clipdump::io
