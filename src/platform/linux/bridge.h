// The compositor's bridge from X11: on sway and KWin, an X11 client's
// selection on the compositor's own XWayland is offered to Wayland readers
// by the compositor itself, which copies it from X11 into each reader's
// pipe as it comes, and ends it, as if whole, where the reader falls
// behind. Such a text is read from X11 instead, once, as an X11 reader
// would, and the bridge's pipe is not read at all: but only on proof that
// the offer is the bridge's, which no application can give. An
// application's Wayland text is never replaced by an X11 client's.
//
// The proof: the compositor's own process (the one that serves the tool's
// connection) still holds the write end of the tool's pipe a round trip
// after the receive request, where an application's offer has by then been
// handed on to the application (the compositor writes to its clients in
// the order they came, and the owner came before the tool); the display that DISPLAY names listens
// only on sockets that the compositor holds, which makes it the
// compositor's XWayland; and an X11 client holds its CLIPBOARD, not the
// compositor, which holds it there for a Wayland owner. The types offered
// never prove it: an application may offer any. What is left open: a
// bridge that has let go before the look, having written a short text
// whole (the text in the pipe is then whole) or cut a long one short (the
// run must then be as slow as under strace); and an application whose own
// connection the compositor cannot write to, which keeps the pipe in the
// compositor's hands, while an X11 client holds CLIPBOARD unbridged. Where
// /proc cannot be read, nothing is proven, and the Wayland text stands.
#pragma once

#include <sys/types.h>

namespace clipdump::platform {

// What the proof looks at, in the order it looks; each is asked only once
// those before it hold.
class BridgeEvidence {
public:
    // Whether DISPLAY names an X display at all.
    virtual bool DisplayNamed() = 0;
    // Whether the compositor answers a round trip.
    virtual bool CompositorAnswers() = 0;
    // Whether the compositor's process holds the write end of the pipe
    // that the text was asked through.
    virtual bool CompositorHoldsPipe() = 0;
    // Whether the display, once reached, is the compositor's XWayland.
    virtual bool DisplayIsCompositors() = 0;
    // Whether an X11 client other than the compositor holds CLIPBOARD.
    virtual bool ClientHoldsClipboard() = 0;

protected:
    // Never destroyed through this interface: the tool keeps no C++ runtime.
    ~BridgeEvidence() = default;
};

// Whether the offer whose text was just asked for is the bridge's.
bool ProvenBridged(BridgeEvidence& evidence);

// The process that serves the compositor's connection `socket`: the one
// that made the socket it listens on, or a child of it that it handed that
// socket to (as KWin's wrapper does); 0 where none is found.
pid_t CompositorProcess(int socket);
// Whether process `pid` holds the pipe or socket that `fd` is.
bool HoldsFileOf(pid_t pid, int fd);
// Whether X display `number` on this machine listens only on sockets that
// process `pid` holds, and on one at least.
bool ListensOnlyThrough(int number, pid_t pid);

}  // namespace clipdump::platform
