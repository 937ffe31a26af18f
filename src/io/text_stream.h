// A text-mode output stream over one output handle.
#pragma once

#include <concepts>
#include <cstddef>

#include "io/line_ends.h"

namespace clipdump::io {

// An output handle: WriteSome hands the system up to `size` bytes (size > 0)
// and returns how many it took, at least one, or a value <= 0 for a failure
// that further attempts would not mend.
template <class T>
concept OutputHandle = requires(T handle, const char* data, std::size_t size) {
    { handle.WriteSome(data, size) } -> std::convertible_to<long>;
};

// Writes each run handed to it in text mode, every LF as CR LF, through a
// buffer of kBufferSize bytes (at least 2). A run has been written out in
// full, or has failed, by the time Write returns: the stream keeps nothing
// back, so nothing is left to flush at exit.
template <OutputHandle Handle, std::size_t kBufferSize = 64 * 1024>
class TextStream {
    static_assert(kBufferSize >= 2, "an LF and its CR must fit");

public:
    explicit TextStream(Handle& handle) : handle_(handle) {}
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    // Returns false when the handle failed; the rest of the run is dropped
    // then. An empty run makes no write at all.
    bool Write(const char* data, std::size_t size) {
        const char* const end = data + size;
        while (data != end) {
            const std::size_t translated = TranslateLineEnds(data, end, buffer_, sizeof buffer_);
            if (!WriteAll(buffer_, translated)) return false;
        }
        return true;
    }

private:
    // A short count is progress, not a failure: the remainder goes next.
    bool WriteAll(const char* data, std::size_t size) {
        while (size != 0) {
            const long taken = handle_.WriteSome(data, size);
            if (taken <= 0) return false;
            data += taken;
            size -= static_cast<std::size_t>(taken);
        }
        return true;
    }

    Handle& handle_;
    char buffer_[kBufferSize];
};

}  // namespace clipdump::io
