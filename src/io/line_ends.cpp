#include "io/line_ends.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CLIPDUMP_HAVE_AVX2_PATH 1
#include <immintrin.h>
#endif

namespace clipdump::io {

namespace {

#if CLIPDUMP_HAVE_AVX2_PATH
#define CLIPDUMP_AVX2 __attribute__((target("avx2")))

// Moves a run of up to 64 bytes as two 32-byte stores, whatever its length:
// no branch to mispredict. Reads and writes 64 bytes; the caller keeps both
// inside its input and output.
CLIPDUMP_AVX2 inline void CopyRun(char* out, const char* in) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), high);
}

// Translates 64 bytes at a time while at least 128 remain and the output has
// room for the worst case (64 LFs, and a run's overshoot). A window without
// an LF is copied whole; in one with LFs, each run between them is moved in
// bulk. The 64 bytes beyond the window that a last run may read are still
// input, so nothing past `end` is read.
CLIPDUMP_AVX2 void TranslateWindows(const char*& in, const char* end, char*& out, const char* out_end) {
    const __m256i lf = _mm256_set1_epi8('\n');
    while (end - in >= 128 && out_end - out >= 2 * 64 + 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
        std::uint64_t lfs = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf))) |
                            std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)))}
                                << 32;
        // The whole window first, which is all of it without an LF; then
        // from each LF on, CR LF and the rest of the window again.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), high);
        unsigned from = 0;
        for (; lfs != 0; lfs &= lfs - 1) {
            const auto at = static_cast<unsigned>(__builtin_ctzll(lfs));
            out += at - from;
            out[0] = '\r';
            out[1] = '\n';
            out += 2;
            from = at + 1;
            CopyRun(out, in + from);
        }
        out += 64 - from;
        in += 64;
    }
}
#endif

}  // namespace

std::size_t TranslateLineEnds(const char*& in, const char* end, char* out, std::size_t out_size) {
    char* o = out;
    char* const o_end = out + out_size;
#if CLIPDUMP_HAVE_AVX2_PATH
    if (__builtin_cpu_supports("avx2")) TranslateWindows(in, end, o, o_end);
#endif
    // The rest, and all of it where there is no AVX2: each pass moves the
    // run before the next LF in bulk, then the CR LF.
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
