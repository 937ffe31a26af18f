// A text-mode output stream over one output handle, as the platform's C
// runtime makes one: on Windows each LF goes out as CR LF; on Linux, as on
// every POSIX system, a text-mode stream writes every byte as it is.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "io/line_ends.h"
#include "io/text_piece.h"

namespace clipdump::io {

// An output handle: WriteSome hands the system up to `size` bytes (size > 0)
// and returns how many it took, at least one, or a value <= 0 for a failure
// that further attempts would not mend.
template <class T>
concept OutputHandle = requires(T handle, const char* data, std::size_t size) {
    { handle.WriteSome(data, size) } -> std::convertible_to<long>;
};

// Hands `size` bytes to the handle, however few it takes at a time: a
// short count is progress, not a failure, and the remainder goes next.
// False when the handle fails; the rest is dropped then.
template <OutputHandle Handle>
bool WriteAll(Handle& handle, const char* data, std::size_t size) {
    while (size != 0) {
        const long taken = handle.WriteSome(data, size);
        if (taken <= 0) return false;
        data += taken;
        size -= static_cast<std::size_t>(taken);
    }
    return true;
}

// Writes each run handed to it in Windows' text mode, every LF as CR LF,
// through a buffer of kBufferSize bytes (at least 2). A run has been
// written out in full, or has failed, by the time Write returns: the
// stream keeps nothing back, so nothing is left to flush at exit.
template <OutputHandle Handle, std::size_t kBufferSize = 64 * 1024>
class CrLfStream {
    static_assert(kBufferSize >= 2, "an LF and its CR must fit");

public:
    explicit CrLfStream(Handle& handle) : handle_(handle) {}
    CrLfStream(const CrLfStream&) = delete;
    CrLfStream& operator=(const CrLfStream&) = delete;

    // Returns false when the handle failed; the rest of the run is dropped
    // then. An empty run makes no write at all. Where the bytes lie too
    // does not matter: they are translated from memory.
    bool Write(const TextPiece& piece) {
        const char* data = piece.data;
        const char* const end = data + piece.size;
        while (data != end) {
            const std::size_t translated = TranslateLineEnds(data, end, buffer_, sizeof buffer_);
            if (!WriteAll(handle_, buffer_, translated)) return false;
        }
        return true;
    }

    // Nothing is kept back, and the handle stays open: the process's end
    // closes it.
    void End() {}

private:
    Handle& handle_;
    char buffer_[kBufferSize];
};

// An output handle that can also take bytes without copying them itself:
// SendSome moves up to `size` bytes (size > 0) of `file` from `offset` on;
// LendSome hands over up to `size` bytes at `data` by reference, bytes
// that are never written again. Each returns how many it took, at least
// one; 0 when it cannot serve, with nothing taken, from then on; or a value
// < 0 for a failure that further attempts would not mend.
template <class T>
concept DirectOutputHandle =
    OutputHandle<T> && requires(T handle, int file, std::uint64_t offset, const char* data, std::size_t size) {
        { handle.SendSome(file, offset, size) } -> std::convertible_to<long>;
        { handle.LendSome(data, size) } -> std::convertible_to<long>;
    };

// Writes each run handed to it as it is: where the handle can take it so,
// from the file where it lies too, or lent where it lasts; else straight
// from the caller's bytes. As CrLfStream, it keeps nothing back.
template <OutputHandle Handle>
class ByteStream {
public:
    explicit ByteStream(Handle& handle) : handle_(handle) {}
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // Returns false when the handle failed; the rest of the run is dropped
    // then. An empty run makes no write at all. A run that lies in a file
    // too is moved from there while the handle takes it so, a lasting one
    // lent, and either written from memory from the first byte the handle
    // did not take: nothing is sent twice, and nothing skipped.
    bool Write(const TextPiece& piece) {
        const char* data = piece.data;
        std::size_t size = piece.size;
        if constexpr (DirectOutputHandle<Handle>) {
            std::uint64_t offset = piece.offset;
            while (size != 0 && (piece.file >= 0 ? sends_ : piece.lasting && lends_)) {
                const long taken =
                    piece.file >= 0 ? handle_.SendSome(piece.file, offset, size) : handle_.LendSome(data, size);
                if (taken < 0) return false;
                if (taken == 0) {
                    (piece.file >= 0 ? sends_ : lends_) = false;
                    break;
                }
                data += taken;
                offset += static_cast<std::uint64_t>(taken);
                size -= static_cast<std::size_t>(taken);
            }
        }
        return WriteAll(handle_, data, size);
    }

    // Closes the handle, so that its reader sees the end at once, whatever
    // the process still has to release.
    void End() { handle_.Close(); }

private:
    Handle& handle_;
    bool sends_ = true;
    bool lends_ = true;
};

// The platform's text-mode stream; kBufferSize is the translation's buffer,
// where there is one.
#if defined(_WIN32)
template <OutputHandle Handle, std::size_t kBufferSize = 64 * 1024>
using TextStream = CrLfStream<Handle, kBufferSize>;
#else
template <OutputHandle Handle, std::size_t kBufferSize = 0>
using TextStream = ByteStream<Handle>;
#endif

}  // namespace clipdump::io
