// The clipboard on X11: the CLIPBOARD selection, read through libxcb.
//
// Opening connects to the display; reading is one transfer of the
// selection's text (selection_transfer.h) over that connection. Every wait
// is one of waits.h, so an owner that stops answering cannot keep the tool
// waiting; where libxcb waits inside its own code, the watchdog holds the
// bound.
#include <cstdlib>
#include <cstring>

#include "platform/linux/clipboards.h"
#include "platform/linux/text_types.h"
#include "platform/linux/x11/selection_transfer.h"
#include "platform/linux/x11/x11_connection.h"
#include "platform/posix/memory/c_heap.h"
#include "platform/posix/wait/waits.h"

namespace clipdump::platform {

// The connection goes after the transfer that uses it.
struct X11Clipboard {
    explicit X11Clipboard(const TextRoom& room) : transfer(x, kMonotonicClock, room) {}

    X11Connection x;
    SelectionTransfer<X11Connection> transfer;
};

Opened<X11Clipboard> OpenX11(const TextRoom& room) {
    Opened<X11Clipboard> clipboard(CNew<X11Clipboard>(room));
    if (clipboard == nullptr) return nullptr;
    // A server that is stopped, grabbed by another client or stuck would
    // keep libxcb waiting in connect() or for the setup, for ever.
    const ServerWait connecting;
    if (!clipboard->x.Connect(connecting.deadline())) return nullptr;
    return clipboard;
}

BlockView ReadText(X11Clipboard& clipboard) { return clipboard.transfer.Read(); }

TextCopy CopyText(X11Clipboard& clipboard, std::uint32_t size) { return clipboard.transfer.Copy(size); }

Bridged BridgeOf(X11Clipboard& clipboard, std::span<const char> offered_types) {
    X11Connection& x = clipboard.x;
    {
        const ServerWait asking;
        if (!x.local() || !x.IsXWayland(asking.deadline()) || !x.ClipboardHeldByAClient(asking.deadline())) {
            return Bridged::kNo;
        }
    }
    // For each type offered, the atom of its name, where it has one; or
    // the target that a bridge names so, among the text targets that the
    // transfer interns before it asks for TARGETS.
    std::size_t count = 0;
    for (std::size_t at = 0; at < offered_types.size(); at += std::strlen(offered_types.data() + at) + 1) ++count;
    if (count == 0) return Bridged::kNo;
    const CHeapPtr<xcb_atom_t> atoms(static_cast<xcb_atom_t*>(std::malloc(count * sizeof(xcb_atom_t))));
    if (atoms == nullptr) return Bridged::kNo;
    {
        const ServerWait asking;
        if (!x.FindAtoms(offered_types, atoms.get(), asking.deadline())) return Bridged::kNo;
    }
    const auto listed_all = [&](std::span<const char> listed) {
        const auto lists = [&](xcb_atom_t atom) {
            for (std::size_t at = 0; atom != XCB_ATOM_NONE && at + sizeof atom <= listed.size(); at += sizeof atom) {
                xcb_atom_t one;
                std::memcpy(&one, listed.data() + at, sizeof one);
                if (one == atom) return true;
            }
            return false;
        };
        std::size_t i = 0;
        for (std::size_t at = 0; at < offered_types.size(); at += std::strlen(offered_types.data() + at) + 1, ++i) {
            const int rank = RankOf(kX11TextTargets, BridgedTargetOf(offered_types.data() + at));
            const bool bridged = rank >= 0 && lists(x.text_targets()[static_cast<std::size_t>(rank)]);
            if (!bridged && !lists(atoms.get()[i])) return false;
        }
        return true;
    };
    using Verdict = SelectionTransfer<X11Connection>::Verdict;
    switch (clipboard.transfer.CheckTargets(listed_all)) {
        case Verdict::kYes: return Bridged::kYes;
        case Verdict::kNo: return Bridged::kNo;
        case Verdict::kFailed: break;
    }
    return Bridged::kNoAnswer;
}

void CloseClipboard::operator()(X11Clipboard* clipboard) const { CDelete(clipboard); }

}  // namespace clipdump::platform
