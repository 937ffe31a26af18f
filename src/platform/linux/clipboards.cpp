#include "platform/linux/clipboards.h"

#include <cstring>
#include <utility>

#include "io/standard_handle.h"

namespace clipdump::platform {

bool AnyClipboard::Open(const TextRoom& room, const RunEnding& stuck) {
    room_ = room;
    {
        const Watchdog watchdog = Watchdog::Interrupting();
        wayland_ = OpenWayland(room_);
    }
    if (wayland_ != nullptr) return true;
    x11_ = ConnectX11(&stuck);
    return x11_ != nullptr;
}

// libxcb writes a refusing server's reason on standard error itself, where
// the tool's one message must be all that stands: it is hidden meanwhile,
// and the watchdog's last words go where it was.
Opened<X11Clipboard> AnyClipboard::ConnectX11(const RunEnding* stuck) {
    const io::StandardErrorHidden hidden;
    const Watchdog watchdog = stuck != nullptr ? Watchdog(*stuck, hidden.was()) : Watchdog::Interrupting();
    return OpenX11(room_);
}

BlockView AnyClipboard::ReadText(const RunEnding& stuck) {
    if (x11_ != nullptr) {
        const Watchdog watchdog(stuck);
        return platform::ReadText(*x11_);
    }
    if (wayland_ == nullptr) return {};
    BlockView text;
    {
        const Watchdog watchdog(stuck);
        text = platform::ReadText(*wayland_);
    }
    if (text.data == nullptr || !MayBeCutByABridge(*wayland_)) return text;
    return WholeFromX11(text, stuck);
}

// A Wayland text that may have been cut short is read again from X11 where
// it is the compositor's bridge's offer of an X11 client's text, which X11
// hands over whole, at the tool's pace. Then that text is written, whole,
// or nothing: the one in hand most likely is not. Anywhere else, the
// Wayland text stands as read: an application's text is never replaced by
// an X11 client's.
BlockView AnyClipboard::WholeFromX11(const BlockView& wayland_text, const RunEnding& stuck) {
    const std::optional<std::span<const char>> types = OfferedTypes(*wayland_);
    if (!types) return wayland_text;
    Opened<X11Clipboard> x11 = ConnectX11(nullptr);
    if (x11 == nullptr) return wayland_text;
    const Watchdog watchdog(stuck);
    switch (BridgeOf(*x11, *types)) {
        case Bridged::kNo: return wayland_text;
        case Bridged::kNoAnswer: return {};
        case Bridged::kYes: break;
    }
    const BlockView whole = platform::ReadText(*x11);
    // Both blocks end with a NUL, which the text does not hold.
    if (whole.data == nullptr || whole.size < wayland_text.size ||
        std::memcmp(whole.data, wayland_text.data, wayland_text.size - 1) != 0) {
        return {};
    }
    x11_ = std::move(x11);
    return whole;
}

// X11's where it read the text, or read it again whole; else Wayland's.
TextCopy AnyClipboard::CopyText(std::uint32_t size) {
    if (x11_ != nullptr) return platform::CopyText(*x11_, size);
    if (wayland_ != nullptr) return platform::CopyText(*wayland_, size);
    return {};
}

void AnyClipboard::Close() {
    x11_ = nullptr;
    wayland_ = nullptr;
}

}  // namespace clipdump::platform
