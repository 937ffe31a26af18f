#include "platform/windows/system_clipboard.h"  // before <windows.h>, whose CF_TEXT is a macro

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

SystemClipboard::TextCopy SystemClipboard::HeapCopy(const void* block, std::uint32_t size) {
    void* memory = ::HeapAlloc(::GetProcessHeap(), 0, size);
    if (memory == nullptr) return {};
    std::memcpy(memory, block, size);
    return {static_cast<char*>(memory), size};
}

SystemClipboard::TextCopy::~TextCopy() {
    if (memory_ != nullptr) ::HeapFree(::GetProcessHeap(), 0, memory_);
}

}  // namespace clipdump
