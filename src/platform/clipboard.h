// The clipboard as the dump sees it: the Windows clipboard's operations, by
// their Windows names, the private copy that the dump takes of its text,
// and the one system backend that provides them on this platform.
#pragma once

#include <concepts>
#include <cstdint>

namespace clipdump {

// An opaque reference to the memory object that holds the clipboard's data
// in one format. It stays the clipboard's: the dump never frees it.
using ClipboardHandle = void*;
using ClipboardFormat = unsigned;

// A run of bytes that ReadCopy hands out.
struct CopyPiece {
    const char* data;
    std::uint32_t size;
};

// <windows.h> defines CF_TEXT as a macro with this same value; where it has
// been included first, its macro serves.
#ifndef CF_TEXT
inline constexpr ClipboardFormat CF_TEXT = 1;  // 8-bit text ending at a NUL
#endif

// What the dump needs of a clipboard, called in this order:
//   OpenClipboard: true when the clipboard is open for this task; one
//     attempt, no retry and no wait. While open, a handle from
//     GetClipboardData stays valid and its contents do not change.
//   GetClipboardData: the handle of the data in `format`, or null when the
//     clipboard holds none.
//   GlobalSize: the size in bytes of the object behind the handle; it may
//     exceed the text it holds, and may be 0.
//   GlobalLock: the address of the object's first byte, or null.
//   HeapCopy: a private copy of the `size` bytes (size > 0) of the locked
//     object at `block`, which stays valid after the clipboard is closed;
//     or null where there is no memory for it. Windows allocates it on the
//     process heap and copies the bytes; Linux maps the memory file that
//     holds a large block a second time, copy-on-write.
//   GlobalUnlock: ends one successful GlobalLock.
//   CloseClipboard: ends one successful OpenClipboard; handles and locked
//     addresses are void from then on.
//   ReadCopy: the bytes of the copy of `size` bytes at `copy` from `offset`
//     (< size) on, as many as come at once, at least one; valid until the
//     next call. Windows hands out the rest of the copy where it lies; Linux
//     reads a mapped copy out in pieces, which on a virtual machine costs a
//     good deal less than a fault for each of its pages.
//   HeapFree: releases what HeapCopy returned.
template <class T>
concept ClipboardApi = requires(T clipboard, ClipboardHandle handle, std::uint32_t size, const void* block,
                                void* memory) {
    { clipboard.OpenClipboard() } -> std::same_as<bool>;
    { clipboard.GetClipboardData(ClipboardFormat{}) } -> std::same_as<ClipboardHandle>;
    { clipboard.GlobalSize(handle) } -> std::same_as<std::uint32_t>;
    { clipboard.GlobalLock(handle) } -> std::same_as<const void*>;
    { clipboard.HeapCopy(block, size) } -> std::same_as<void*>;
    clipboard.GlobalUnlock(handle);
    clipboard.CloseClipboard();
    { clipboard.ReadCopy(block, size, size) } -> std::same_as<CopyPiece>;
    clipboard.HeapFree(memory);
};

// The system clipboard: Win32's own on Windows; on Linux the Wayland
// clipboard where a compositor offers data-control, else the X11 CLIPBOARD
// selection. Exactly one backend is compiled in.
class SystemClipboard {
public:
    SystemClipboard() = default;
    SystemClipboard(const SystemClipboard&) = delete;
    SystemClipboard& operator=(const SystemClipboard&) = delete;

    bool OpenClipboard();
    ClipboardHandle GetClipboardData(ClipboardFormat format);
    std::uint32_t GlobalSize(ClipboardHandle handle);
    const void* GlobalLock(ClipboardHandle handle);
    void GlobalUnlock(ClipboardHandle handle);
    void CloseClipboard();
    void* HeapCopy(const void* block, std::uint32_t size);
    CopyPiece ReadCopy(const void* copy, std::uint32_t size, std::uint32_t offset);
    void HeapFree(void* memory);

private:
    // What a backend holds between OpenClipboard and CloseClipboard, and
    // of a private copy from HeapCopy to HeapFree; null while there is
    // none, and always null for a backend that keeps nothing.
    struct Session;
    struct Copy;
    Session* session_ = nullptr;
    Copy* copy_ = nullptr;
};

static_assert(ClipboardApi<SystemClipboard>);

}  // namespace clipdump
