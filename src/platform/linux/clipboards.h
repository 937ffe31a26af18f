// The two clipboards of a Linux desktop, and the one that a run reads.
//
// Each clipboard is an opaque type of its folder, with calls of one shape:
//   OpenWayland(room), OpenX11(room): connects; none (null) when that
//     clipboard cannot be reached. A text longer than the room given will
//     not be read.
//   ReadText(clipboard): fetches the clipboard's text as a finished block,
//     which stays valid while the clipboard is open; none (null data) when
//     there is no text or the transfer failed. Called at most once.
//   CopyText(clipboard, size): the private copy of the first `size` bytes
//     of that block, made by its owner (see memory/text_copy.h), which
//     outlives the clipboard; none where there is no block.
//   The Opened pointer owns the clipboard: when it goes, so does everything
//     the clipboard holds, and its connection.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "platform/linux/memory/text_block.h"
#include "platform/linux/memory/text_room.h"
#include "platform/posix/memory/text_copy.h"
#include "platform/posix/wait/watchdog.h"

namespace clipdump::platform {

struct WaylandClipboard;  // wayland/wayland_clipboard.cpp
struct X11Clipboard;      // x11/x11_clipboard.cpp

// Closes either, in the file that knows it.
struct CloseClipboard {
    void operator()(WaylandClipboard* clipboard) const;
    void operator()(X11Clipboard* clipboard) const;
};
template <class Clipboard>
using Opened = std::unique_ptr<Clipboard, CloseClipboard>;

Opened<WaylandClipboard> OpenWayland(const TextRoom& room);
BlockView ReadText(WaylandClipboard& clipboard);
TextCopy CopyText(WaylandClipboard& clipboard, std::uint32_t size);
// Whether the text just read may have been cut short by a bridge: the X11
// bridges of KWin and sway end an X11 owner's text, as if it were whole,
// where they find the tool's pipe full.
bool MayBeCutByABridge(const WaylandClipboard& clipboard);
// The types that the text read was offered under, each ending with a NUL;
// none where they were too many to keep.
std::optional<std::span<const char>> OfferedTypes(const WaylandClipboard& clipboard);

Opened<X11Clipboard> OpenX11(const TextRoom& room);
BlockView ReadText(X11Clipboard& clipboard);
TextCopy CopyText(X11Clipboard& clipboard, std::uint32_t size);
// Whether a Wayland text offered under `offered_types` is the compositor's
// bridge's offer of this X11 clipboard's text: the display is the
// compositor's own XWayland, on this machine; a client holds its CLIPBOARD,
// not the window manager (there the compositor, which holds it for a
// Wayland owner); and that client lists a target for each of the types, as
// the bridge names them. kNoAnswer where the owner does not answer in time.
// Before ReadText.
enum class Bridged { kNo, kYes, kNoAnswer };
Bridged BridgeOf(X11Clipboard& clipboard, std::span<const char> offered_types);

// The clipboard that a run reads: Wayland's where a compositor that offers
// data-control can be reached; else X11's, which also serves GNOME through
// XWayland.
class AnyClipboard {
public:
    // Opens Wayland's, under a watchdog that only interrupts a library that
    // holds the open past its waits, so that X11 is tried next; else X11's,
    // under one that ends the run as `stuck` says. False when neither
    // opens.
    bool Open(const TextRoom& room, const RunEnding& stuck);
    // The open one's text; none where none is open. A read that a library
    // holds past its waits ends the run as `stuck` says.
    BlockView ReadText(const RunEnding& stuck);
    // The private copy of the first `size` bytes of the text read.
    TextCopy CopyText(std::uint32_t size);
    // Closes those open.
    void Close();

private:
    // Under a watchdog that ends the run as `stuck` says; or, where the
    // open is not the run's last chance (none), one that interrupts it.
    Opened<X11Clipboard> ConnectX11(const RunEnding* stuck);
    BlockView WholeFromX11(const BlockView& wayland_text, const RunEnding& stuck);

    TextRoom room_ = TextRoom::Unlimited();
    Opened<WaylandClipboard> wayland_;
    Opened<X11Clipboard> x11_;
};

}  // namespace clipdump::platform
