// The clipboard on Linux: the Wayland compositor's, read through a
// data-control protocol, where one can be reached that offers it; else the
// X server's CLIPBOARD selection. Each is tried once.
#include <cstdlib>

#include "platform/clipboard.h"
#include "platform/huge_pages.h"
#include "platform/linux_clipboards.h"

namespace clipdump {

using platform::TextBlock;

struct SystemClipboard::Session {
    platform::WaylandClipboard* wayland;
    platform::X11Clipboard* x11;
};

bool SystemClipboard::OpenClipboard() {
    Session opened{platform::OpenWaylandClipboard(), nullptr};
    if (opened.wayland == nullptr) opened.x11 = platform::OpenX11Clipboard();
    if (opened.wayland == nullptr && opened.x11 == nullptr) return false;
    // On the C heap, so that the tool needs nothing of the C++ runtime.
    session_ = static_cast<Session*>(std::malloc(sizeof(Session)));
    if (session_ == nullptr) {
        platform::CloseWaylandClipboard(opened.wayland);
        platform::CloseX11Clipboard(opened.x11);
        return false;
    }
    *session_ = opened;
    return true;
}

ClipboardHandle SystemClipboard::GetClipboardData(ClipboardFormat format) {
    if (session_ == nullptr || format != CF_TEXT) return nullptr;
    const TextBlock* text = session_->wayland != nullptr ? platform::ReadWaylandText(*session_->wayland)
                                                         : platform::ReadX11Text(*session_->x11);
    return const_cast<TextBlock*>(text);
}

std::uint32_t SystemClipboard::GlobalSize(ClipboardHandle handle) {
    return static_cast<const TextBlock*>(handle)->size();
}

const void* SystemClipboard::GlobalLock(ClipboardHandle handle) {
    return static_cast<const TextBlock*>(handle)->data();
}

void SystemClipboard::GlobalUnlock(ClipboardHandle) {}  // the block never moves

void SystemClipboard::CloseClipboard() {
    if (session_ == nullptr) return;
    platform::CloseWaylandClipboard(session_->wayland);
    platform::CloseX11Clipboard(session_->x11);
    std::free(session_);
    session_ = nullptr;
}

void* SystemClipboard::HeapAlloc(std::uint32_t size) {
    void* memory = std::malloc(size);
    if (memory != nullptr) platform::PreferHugePages(memory, size);
    return memory;
}

void SystemClipboard::HeapFree(void* memory) { std::free(memory); }

}  // namespace clipdump
