// The clipboard as the dump sees it: the Windows clipboard and memory
// operations, by their Windows names, and the one system backend that
// provides them on this platform.
#pragma once

#include <concepts>
#include <cstdint>

namespace clipdump {

// An opaque reference to the memory object that holds the clipboard's data
// in one format. It stays the clipboard's: the dump never frees it.
using ClipboardHandle = void*;
using ClipboardFormat = unsigned;

// A run of bytes that HeapPiece hands out.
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
//   GlobalUnlock: ends one successful GlobalLock.
//   CloseClipboard: ends one successful OpenClipboard; handles and locked
//     addresses are void from then on.
// and the heap that the private copy lives on:
//   HeapAlloc: `size` bytes (size > 0), or null.
//   HeapFree: releases what HeapAlloc (or HeapCopy) returned.
// and, where the clipboard can copy its block, and read the copy, more
// cheaply than through the process's memory, optionally:
//   HeapCopy: a private copy of `size` bytes (size > 0) of the locked
//     block at `block`, from the same heap, which may be read-only; or null
//     where it has no cheaper way for this block, and the dump allocates
//     and copies.
//   HeapPiece: the bytes of a copy of `size` bytes at `copy` from `offset`
//     (< size) on, as many as it hands out at once, at least one: the same
//     bytes as in memory there. Valid until the next call.
template <class T>
concept ClipboardApi = requires(T clipboard, ClipboardHandle handle, std::uint32_t size, void* memory) {
    { clipboard.OpenClipboard() } -> std::same_as<bool>;
    { clipboard.GetClipboardData(ClipboardFormat{}) } -> std::same_as<ClipboardHandle>;
    { clipboard.GlobalSize(handle) } -> std::same_as<std::uint32_t>;
    { clipboard.GlobalLock(handle) } -> std::same_as<const void*>;
    clipboard.GlobalUnlock(handle);
    clipboard.CloseClipboard();
    { clipboard.HeapAlloc(size) } -> std::same_as<void*>;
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
    void* HeapAlloc(std::uint32_t size);
    void HeapFree(void* memory);
#ifndef _WIN32
    void* HeapCopy(const void* block, std::uint32_t size);
    CopyPiece HeapPiece(const void* copy, std::uint32_t size, std::uint32_t offset);
#endif

private:
    // What a backend holds between OpenClipboard and CloseClipboard; null
    // while closed, and always null for a backend that keeps nothing.
    struct Session;
    Session* session_ = nullptr;
};

static_assert(ClipboardApi<SystemClipboard>);

}  // namespace clipdump
