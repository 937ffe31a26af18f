// The two clipboards of a Linux desktop, and the one that a run reads.
//
// Each clipboard is an opaque type of its folder, with calls of one shape:
//   OpenWayland(limit), OpenX11(limit): connects; none (null) when that
//     clipboard cannot be reached. A text past the limit, which outlives
//     the clipboard, will not be read.
//   ReadText(clipboard): fetches the clipboard's text as a finished block,
//     which stays valid while the clipboard is open; none (null data) when
//     there is no text or the transfer failed. Called at most once.
//   Copy(clipboard, size): the private copy of the first `size` bytes
//     of that block, made by its owner (see memory/text_copy.h), which
//     outlives the clipboard; none where there is no block.
//   The Opened pointer owns the clipboard: when it goes, so does everything
//     the clipboard holds, and its connection.
#pragma once

#include <memory>

#include "platform/linux/memory/text_block.h"
#include "platform/linux/memory/text_limit.h"
#include "platform/posix/memory/text_copy.h"
#include "platform/posix/wait/watchdog.h"

namespace clipdump::platform {

struct WaylandClipboard;  // wayland/clipboard.cpp
struct X11Clipboard;      // x11/clipboard.cpp

// Closes either, in the file that knows it.
struct CloseClipboard {
    void operator()(WaylandClipboard* clipboard) const;
    void operator()(X11Clipboard* clipboard) const;
};
template <class Clipboard>
using Opened = std::unique_ptr<Clipboard, CloseClipboard>;

Opened<WaylandClipboard> OpenWayland(TextLimit& limit);
// Asks the selection's owner for its text, which ReadText then reads:
// false where there is none to ask for. Called at most once.
bool AskForText(WaylandClipboard& clipboard);
// Whether the compositor answers one round trip. What comes meanwhile of
// the text asked for is taken as ReadText takes it.
bool CompositorAnswers(WaylandClipboard& clipboard);
// The connection to the compositor, and the pipe that the text was asked
// through (-1 before AskForText and after ReadText): to be looked at only.
int CompositorSocket(const WaylandClipboard& clipboard);
int AskedPipe(const WaylandClipboard& clipboard);
BlockView ReadText(WaylandClipboard& clipboard);
// Instead of ReadText: takes the text to its end, as ReadText would, and
// keeps none of it. False where it does not come to its end.
bool DropText(WaylandClipboard& clipboard);
posix::TextCopy Copy(WaylandClipboard& clipboard, std::uint32_t size);

Opened<X11Clipboard> OpenX11(TextLimit& limit);
// OpenX11 under a watchdog that ends the run as `stuck` says; or, where the
// open is not the run's last chance (null), one that interrupts it.
Opened<X11Clipboard> ConnectX11(TextLimit& limit, const RunEnding* stuck);
// The display's number, where it is on this machine; else -1.
int LocalDisplay(const X11Clipboard& clipboard);
// Whether CLIPBOARD is held by a client other than the window manager: on
// XWayland that one is the compositor, which holds the selection itself for
// a Wayland owner. False where nobody holds it, or the server does not
// answer in time.
bool HeldByAClient(X11Clipboard& clipboard);
BlockView ReadText(X11Clipboard& clipboard);
posix::TextCopy Copy(X11Clipboard& clipboard, std::uint32_t size);

// The clipboard that a run reads: Wayland's where a compositor that offers
// data-control can be reached; else X11's, which also serves GNOME through
// XWayland.
class AnyClipboard {
public:
    // Opens Wayland's, under a watchdog that only interrupts a library that
    // holds the open past its waits, so that X11 is tried next; else X11's,
    // under one that ends the run as `stuck` says. False when neither
    // opens.
    bool Open(const RunEnding& stuck);
    // The open one's text; none where none is open. A read that a library
    // holds past its waits ends the run as `stuck` says.
    BlockView ReadText(const RunEnding& stuck);
    // The private copy of the first `size` bytes of the text read.
    posix::TextCopy Copy(std::uint32_t size);
    // Closes those open.
    void Close();

private:
    // The run's, for every text the clipboards hold: it outlives them.
    TextLimit limit_ = TextLimit::OfThisRun();
    Opened<WaylandClipboard> wayland_;
    Opened<X11Clipboard> x11_;
};

}  // namespace clipdump::platform
