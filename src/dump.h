// The whole of the tool's own logic: take a private copy of the clipboard's
// text, let go of the clipboard, write the text out, and say how it went.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/clipboard.h"
#include "status.h"

namespace clipdump {

// A text-mode output stream: Write hands over a run of the text (see
// io/text_piece.h) and is done with it when it returns; false when it could
// not all be written. End says that no more will come: a reader sees the
// end of the output then.
template <class T>
concept OutputStream = requires(T stream, const io::TextPiece& piece) {
    { stream.Write(piece) } -> std::convertible_to<bool>;
    stream.End();
};

// How a run ends should a call into the clipboard not return in time: as
// it ends when that call fails.
inline constexpr StuckCallEndings kStuckCallEndings{.open = {kStatusNotOpened, kCantOpenMessage},
                                                    .read = {kStatusOpened}};

// Copies the whole of the open clipboard's text block, bytes after its NUL
// included: the copy ends at the first NUL, and a block without one is all
// text, with nothing past its end read. Returns no copy when there is no
// text, the block is empty, or the lock or the allocation fails. The block
// is unlocked again before this returns; the clipboard stays open.
template <ClipboardApi Clipboard>
typename Clipboard::TextCopy CopyClipboardText(Clipboard& clipboard) {
    const ClipboardHandle handle = clipboard.GetClipboardData(CF_TEXT);
    if (handle == nullptr) return {};

    // The size is taken before the lock, and the copy is exactly that size.
    const std::uint32_t size = clipboard.GlobalSize(handle);
    const void* block = clipboard.GlobalLock(handle);
    if (block == nullptr) return {};

    typename Clipboard::TextCopy copy;
    if (size != 0) copy = clipboard.HeapCopy(block, size);
    clipboard.GlobalUnlock(handle);
    return copy;
}

// Writes the copy's text, up to its first NUL, as the copy hands it out.
// After a failed write nothing more is written: the output is the text's
// beginning, never a text with a hole in it.
template <PrivateTextCopy TextCopy, OutputStream Output>
void WriteClipboardText(TextCopy& text, Output& out) {
    for (std::uint32_t offset = 0; offset < text.size();) {
        io::TextPiece piece = text.Read(offset);
        if (piece.size == 0) return;
        const std::size_t read = piece.size;
        const void* nul = piece.nul_free ? nullptr : std::memchr(piece.data, '\0', piece.size);
        if (nul != nullptr) piece.size = static_cast<std::size_t>(static_cast<const char*>(nul) - piece.data);
        if (!out.Write(piece) || nul != nullptr) return;
        offset += static_cast<std::uint32_t>(read);
    }
}

// One run of the tool. The clipboard is held open only while the text is
// copied, and nothing is written until it has been closed again. Only a
// failed open is reported; every later shortfall ends quietly.
template <ClipboardApi Clipboard, OutputStream Output, OutputStream Error>
int DumpClipboardText(Clipboard& clipboard, Output& out, Error& err) {
    if (!clipboard.OpenClipboard()) {
        err.Write({kCantOpenMessage, sizeof kCantOpenMessage - 1});
        return kStatusNotOpened;
    }
    typename Clipboard::TextCopy text = CopyClipboardText(clipboard);
    clipboard.CloseClipboard();

    // The reader sees the end before the copy is released, which for a
    // large text takes a while.
    WriteClipboardText(text, out);
    out.End();
    return kStatusOpened;
}

}  // namespace clipdump
