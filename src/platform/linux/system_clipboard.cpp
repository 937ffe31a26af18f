#include "platform/linux/system_clipboard.h"

namespace clipdump {

using platform::BlockView;

bool SystemClipboard::OpenClipboard() {
    posix::StopInheritedTimers();
    return open_.Open(stuck_.open);
}

ClipboardHandle SystemClipboard::GetClipboardData(ClipboardFormat format) {
    if (format != CF_TEXT) return nullptr;
    text_ = open_.ReadText(stuck_.read);
    return text_.data != nullptr ? &text_ : nullptr;
}

std::uint32_t SystemClipboard::GlobalSize(ClipboardHandle handle) {
    return static_cast<const BlockView*>(handle)->size;
}

const void* SystemClipboard::GlobalLock(ClipboardHandle handle) { return static_cast<const BlockView*>(handle)->data; }

void SystemClipboard::GlobalUnlock(ClipboardHandle) {}  // the block never moves

void SystemClipboard::CloseClipboard() {
    open_.Close();
    text_ = {};
}

// The one block that GetClipboardData handed out, copied by its owner: the
// block taken over, or its memory file shared, rather than its bytes
// copied.
SystemClipboard::TextCopy SystemClipboard::HeapCopy(const void*, std::uint32_t size) { return open_.Copy(size); }

}  // namespace clipdump
