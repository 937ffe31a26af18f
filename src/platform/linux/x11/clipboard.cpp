// The clipboard on X11: the CLIPBOARD selection, read through libxcb.
//
// Opening connects to the display; reading is one transfer of the
// selection's text (selection_transfer.h) over that connection. Every wait
// is one of waits.h, so an owner that stops answering cannot keep the tool
// waiting; where libxcb waits inside its own code, the watchdog holds the
// bound.
#include "platform/linux/any_clipboard.h"
#include "platform/linux/x11/connection.h"
#include "platform/linux/x11/selection_transfer.h"
#include "platform/posix/memory/c_heap.h"
#include "platform/posix/wait/waits.h"

namespace clipdump::platform {

// The connection goes after the transfer that uses it.
struct X11Clipboard {
    explicit X11Clipboard(TextLimit& limit) : transfer(x, posix::kMonotonicClock, limit) {}

    x11::X11Connection x;
    x11::SelectionTransfer<x11::X11Connection> transfer;
};

Opened<X11Clipboard> OpenX11(TextLimit& limit) {
    Opened<X11Clipboard> clipboard(posix::CNew<X11Clipboard>(limit));
    if (clipboard == nullptr) return nullptr;
    // A server that is stopped, grabbed by another client or stuck would
    // keep libxcb waiting in connect() or for the setup, for ever.
    posix::ServerWait connecting(posix::kMonotonicClock);
    if (!clipboard->x.Connect(connecting.deadline())) return nullptr;
    return clipboard;
}

BlockView ReadText(X11Clipboard& clipboard) { return clipboard.transfer.Read(); }

posix::TextCopy Copy(X11Clipboard& clipboard, std::uint32_t size) { return clipboard.transfer.Copy(size); }

int LocalDisplay(const X11Clipboard& clipboard) { return clipboard.x.local_display(); }

bool HeldByAClient(X11Clipboard& clipboard) {
    posix::ServerWait asking(posix::kMonotonicClock);
    return clipboard.x.ClipboardHeldByAClient(asking.deadline());
}

void CloseClipboard::operator()(X11Clipboard* clipboard) const { posix::CDelete(clipboard); }

}  // namespace clipdump::platform
