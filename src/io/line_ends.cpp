#include "io/line_ends.h"

#include <algorithm>
#include <cstring>

namespace clipdump::io {

std::size_t TranslateLineEnds(const char*& in, const char* end, char* out, std::size_t out_size) {
    char* o = out;
    char* const o_end = out + out_size;
    // Each pass moves the run before the next LF in bulk, then the CR LF.
    while (in != end) {
        const std::size_t span = std::min<std::size_t>(end - in, o_end - o);
        const char* lf = static_cast<const char*>(std::memchr(in, '\n', span));
        const std::size_t run = lf ? static_cast<std::size_t>(lf - in) : span;
        std::memcpy(o, in, run);
        o += run;
        in += run;
        if (lf == nullptr || o_end - o < 2) break;
        o[0] = '\r';
        o[1] = '\n';
        o += 2;
        ++in;
    }
    return static_cast<std::size_t>(o - out);
}

}  // namespace clipdump::io
