// The clipboard on Windows: the system's own, through the Win32 clipboard
// and global-memory functions, called just as the dump names them. Windows
// keeps the clipboard's state itself: this backend holds no session.
#include "platform/clipboard.h"  // before <windows.h>, whose CF_TEXT is a macro

#include <windows.h>

#include <cstring>

namespace clipdump {

// No owner window: the tool creates none, and the clipboard is opened for
// this task.
bool SystemClipboard::OpenClipboard() { return ::OpenClipboard(nullptr) != 0; }

ClipboardHandle SystemClipboard::GetClipboardData(ClipboardFormat format) { return ::GetClipboardData(format); }

std::uint32_t SystemClipboard::GlobalSize(ClipboardHandle handle) {
    return static_cast<std::uint32_t>(::GlobalSize(handle));
}

const void* SystemClipboard::GlobalLock(ClipboardHandle handle) { return ::GlobalLock(handle); }

void SystemClipboard::GlobalUnlock(ClipboardHandle handle) { ::GlobalUnlock(handle); }

void SystemClipboard::CloseClipboard() { ::CloseClipboard(); }

void* SystemClipboard::HeapCopy(const void* block, std::uint32_t size) {
    void* memory = ::HeapAlloc(::GetProcessHeap(), 0, size);
    if (memory != nullptr) std::memcpy(memory, block, size);
    return memory;
}

// The copy is in memory: all of the rest at once.
CopyPiece SystemClipboard::ReadCopy(const void* copy, std::uint32_t size, std::uint32_t offset) {
    return {static_cast<const char*>(copy) + offset, size - offset};
}

void SystemClipboard::HeapFree(void* memory) { ::HeapFree(::GetProcessHeap(), 0, memory); }

}  // namespace clipdump
