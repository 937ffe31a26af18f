// The clipboard on X11: the CLIPBOARD selection, read through libxcb.
//
// Opening connects to the display; reading is one transfer of the
// selection's text (selection_transfer.h) over that connection. Every wait
// is one of waits.h, so an owner that stops answering cannot keep the tool
// waiting; where libxcb waits inside its own code, the watchdog holds the
// bound.
#include <string.h>

#include <cstdlib>
#include <cstring>

#include "platform/linux/clipboards.h"
#include "platform/linux/memory/c_heap.h"
#include "platform/linux/text_types.h"
#include "platform/linux/wait/waits.h"
#include "platform/linux/x11/selection_transfer.h"
#include "platform/linux/x11/x11_connection.h"

namespace clipdump::platform {

// The connection goes after the transfer that uses it.
struct X11Clipboard {
    explicit X11Clipboard(const TextRoom& room) : transfer(x, room) {}

    X11Connection x;
    SelectionTransfer<X11Connection> transfer;
};

template <>
Opened<X11Clipboard> Open<X11Clipboard>(const TextRoom& room) {
    Opened<X11Clipboard> clipboard(CNew<X11Clipboard>(room));
    if (clipboard == nullptr) return nullptr;
    // A server that is stopped, grabbed by another client or stuck would
    // keep libxcb waiting in connect() or for the setup, for ever.
    const ServerWait connecting;
    if (!clipboard->x.Connect(connecting.deadline())) return nullptr;
    return clipboard;
}

BlockView ReadText(X11Clipboard& clipboard) { return clipboard.transfer.Read(); }

Bridged BridgeOf(X11Clipboard& clipboard, std::span<const char> offered_types) {
    X11Connection& x = clipboard.x;
    {
        const ServerWait asking;
        if (!x.local() || !x.IsXWayland(asking.deadline()) || !x.ClipboardHeldByAClient(asking.deadline())) {
            return Bridged::kNo;
        }
    }
    // For each type offered, the atom of its name, and of the target that
    // a bridge names so (its own name again where there is none).
    std::size_t count = 0;
    std::size_t names_size = 0;
    for (std::size_t at = 0; at < offered_types.size(); ++count) {
        const char* type = offered_types.data() + at;
        const std::size_t length = std::strlen(type);
        const char* bridged = BridgedTargetOf(type);
        names_size += length + 1 + std::strlen(bridged != nullptr ? bridged : type) + 1;
        at += length + 1;
    }
    if (count == 0) return Bridged::kNo;
    const CHeapPtr<char> names(static_cast<char*>(std::malloc(names_size)));
    const CHeapPtr<xcb_atom_t> atoms(static_cast<xcb_atom_t*>(std::malloc(2 * count * sizeof(xcb_atom_t))));
    if (names == nullptr || atoms == nullptr) return Bridged::kNo;
    char* out = names.get();
    for (std::size_t at = 0; at < offered_types.size();) {
        const char* type = offered_types.data() + at;
        const char* bridged = BridgedTargetOf(type);
        out = stpcpy(out, type) + 1;
        out = stpcpy(out, bridged != nullptr ? bridged : type) + 1;
        at += std::strlen(type) + 1;
    }
    {
        const ServerWait asking;
        if (!x.FindAtoms(std::span<const char>(names.get(), names_size), atoms.get(), asking.deadline())) {
            return Bridged::kNo;
        }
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
        for (std::size_t i = 0; i < count; ++i) {
            if (!lists(atoms.get()[2 * i]) && !lists(atoms.get()[2 * i + 1])) return false;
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

template <>
void CloseClipboard<X11Clipboard>::operator()(X11Clipboard* clipboard) const {
    CDelete(clipboard);
}

}  // namespace clipdump::platform
