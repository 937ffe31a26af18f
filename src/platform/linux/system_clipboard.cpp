#include "platform/linux/system_clipboard.h"

namespace clipdump {

using platform::BlockView;

bool SystemClipboard::OpenClipboard() {
    platform::StopInheritedTimers();
    // The longest text that the run's limits leave room for, read from them
    // once a text is long enough to need it.
    return open_.Open(platform::TextRoom::OfThisRun(), {stuck_.open.status, stuck_.open.message});
}

ClipboardHandle SystemClipboard::GetClipboardData(ClipboardFormat format) {
    if (format != CF_TEXT) return nullptr;
    text_ = open_.ReadText({stuck_.read.status, stuck_.read.message});
    return text_.data != nullptr ? &text_ : nullptr;
}

std::uint32_t SystemClipboard::GlobalSize(ClipboardHandle handle) {
    return static_cast<const BlockView*>(handle)->size;
}

const void* SystemClipboard::GlobalLock(ClipboardHandle handle) {
    return static_cast<const BlockView*>(handle)->data;
}

void SystemClipboard::GlobalUnlock(ClipboardHandle) {}  // the block never moves

void SystemClipboard::CloseClipboard() {
    open_.Close();
    text_ = {};
}

// The locked block, with its memory file where it is in one, which the copy
// then shares instead of copying.
SystemClipboard::TextCopy SystemClipboard::HeapCopy(const void* block, std::uint32_t size) {
    const BlockView view = block == text_.data ? text_ : BlockView{static_cast<const char*>(block), size};
    return TextCopy::Of(view, size);
}

}  // namespace clipdump
