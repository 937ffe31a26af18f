// The clipboard on Linux: the first of the Linux clipboards (any_clipboard.h)
// that opens, read through the Windows clipboard's calls, with the block it
// read as their handle.
#pragma once

#include <cstdint>

#include "platform/clipboard.h"
#include "platform/linux/any_clipboard.h"
#include "platform/linux/memory/text_block.h"
#include "platform/posix/memory/text_copy.h"

namespace clipdump {

class SystemClipboard {
public:
    using TextCopy = posix::TextCopy;

    // A call that a library holds past the tool's own waits ends the run as
    // `stuck` says.
    explicit SystemClipboard(const StuckCallEndings& stuck) : stuck_(stuck) {}
    SystemClipboard(const SystemClipboard&) = delete;
    SystemClipboard& operator=(const SystemClipboard&) = delete;

    bool OpenClipboard();
    ClipboardHandle GetClipboardData(ClipboardFormat format);
    std::uint32_t GlobalSize(ClipboardHandle handle);
    const void* GlobalLock(ClipboardHandle handle);
    void GlobalUnlock(ClipboardHandle handle);
    void CloseClipboard();
    posix::TextCopy HeapCopy(const void* block, std::uint32_t size);

private:
    StuckCallEndings stuck_;
    // From OpenClipboard to CloseClipboard: the clipboard that opened, and
    // the block it read, which GetClipboardData's handle points at.
    platform::AnyClipboard open_;
    platform::BlockView text_;
};

static_assert(ClipboardApi<SystemClipboard>);

}  // namespace clipdump
