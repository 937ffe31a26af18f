// The clipboard as the dump sees it: the Windows clipboard's operations, by
// their Windows names, and the private copy that the dump takes of its
// text. Each platform's system backend provides them (system_clipboard.h).
#pragma once

#include <concepts>
#include <cstdint>

#include "io/text_piece.h"
#include "status.h"

namespace clipdump {

// An opaque reference to the memory object that holds the clipboard's data
// in one format. It stays the clipboard's: the dump never frees it.
using ClipboardHandle = void*;
using ClipboardFormat = unsigned;

// <windows.h> defines CF_TEXT as a macro with this same value; where it has
// been included first, its macro serves.
#ifndef CF_TEXT
inline constexpr ClipboardFormat CF_TEXT = 1;  // 8-bit text ending at a NUL
#endif

// How a run ends should a call into the system not return in time, as a
// library may wait inside (Linux), for each call that may: the dump decides
// them, as it decides how every failure ends the run; a backend whose calls
// always return has no use for them.
struct StuckCallEndings {
    RunEnding open;  // OpenClipboard
    RunEnding read;  // GetClipboardData
};

// The private copy of a clipboard's text block: the block's bytes, which
// stay valid after the clipboard is closed, owned by the copy and released
// when it goes (HeapFree on Windows). It moves, and is never copied.
//   size: its size in bytes; 0 for no copy.
//   Read: the bytes from `offset` (< size) on, as many as come at once, and
//     where they lie in a file, where they do (see io/text_piece.h); valid
//     until the next call. Windows hands out the rest of the copy where it
//     lies; Linux hands out a copy in memory in steps, and reads a copy in
//     a memory file out in pieces. None (size 0) when the rest cannot be
//     had.
template <class T>
concept PrivateTextCopy = std::default_initializable<T> && std::movable<T> && !std::copy_constructible<T> &&
                          requires(T copy, const T& held, std::uint32_t offset) {
                              { held.size() } -> std::same_as<std::uint32_t>;
                              { copy.Read(offset) } -> std::same_as<io::TextPiece>;
                          };

// What the dump needs of a clipboard, called in this order:
//   OpenClipboard: true when the clipboard is open for this task; one
//     attempt, no retry and no wait. While open, a handle from
//     GetClipboardData stays valid and its contents do not change.
//   GetClipboardData: the handle of the data in `format`, or null when the
//     clipboard holds none.
//   GlobalSize: the size in bytes of the object behind the handle; it may
//     exceed the text it holds, and may be 0.
//   GlobalLock: the address of the object's first byte, or null.
//   HeapCopy: a private copy (a TextCopy) of the `size` bytes (size > 0) of
//     the locked object at `block`; none where there is no memory for it.
//     Windows allocates it on the process heap and copies the bytes; Linux
//     takes the block over, or shares the memory file that holds it.
//   GlobalUnlock: ends one successful GlobalLock.
//   CloseClipboard: ends one successful OpenClipboard; handles and locked
//     addresses are void from then on.
template <class T>
concept ClipboardApi = PrivateTextCopy<typename T::TextCopy> &&
                       requires(T clipboard, ClipboardHandle handle, std::uint32_t size, const void* block) {
                           { clipboard.OpenClipboard() } -> std::same_as<bool>;
                           { clipboard.GetClipboardData(ClipboardFormat{}) } -> std::same_as<ClipboardHandle>;
                           { clipboard.GlobalSize(handle) } -> std::same_as<std::uint32_t>;
                           { clipboard.GlobalLock(handle) } -> std::same_as<const void*>;
                           { clipboard.HeapCopy(block, size) } -> std::same_as<typename T::TextCopy>;
                           clipboard.GlobalUnlock(handle);
                           clipboard.CloseClipboard();
                       };

}  // namespace clipdump
