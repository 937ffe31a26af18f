// A connection to the X server as the clipboard's transfer uses it: the
// atoms it names, interned at once; a window of its own that the selection
// is converted onto, and its transfer property; and the replies and events
// it waits for, each within a deadline. The order of a transfer is
// selection_transfer.h's.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/linux/memory/text_limit.h"
#include "platform/linux/text_types.h"
#include "platform/linux/x11/atoms.h"
#include "platform/posix/memory/c_heap.h"
#include "platform/posix/wait/deadline.h"

namespace clipdump::platform::x11 {

class X11Connection {
public:
    X11Connection() = default;
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Connects to the display that DISPLAY names, within `deadline`. False
    // when it cannot be reached. A display on this machine is reached
    // through a socket of the tool's own, which the watchdog shuts down
    // should libxcb, reading the server's setup, outlive the deadline; a
    // remote one through libxcb's own connect, whose waits only the
    // watchdog's end bounds.
    bool Connect(posix::Deadline& deadline);
    // The number of the display, where it is on this machine, reached
    // through its socket; else -1.
    int local_display() const { return local_display_; }
    // Interns the atoms and creates the window. False when the server does
    // not answer in time.
    bool Prepare(posix::Deadline& deadline);

    // Whether CLIPBOARD is held by a client other than the one that holds
    // the screen's WM_Sn, its window manager: on XWayland that one is the
    // compositor, which holds the selection itself for a Wayland owner.
    // False when nobody holds it, or the server does not answer in time.
    bool ClipboardHeldByAClient(posix::Deadline& deadline);

    xcb_window_t window() const { return window_; }
    xcb_atom_t atom(Atom which) const { return atoms_[IndexOf(which)]; }
    // The atoms of kX11TextTargets, in its order.
    std::span<const xcb_atom_t> text_targets() const { return {atoms_ + kProtocolAtomCount, kTextTargetCount}; }

    // Looks up the name of a property type that is none of the interned
    // atoms, so that IsTextType can then tell without asking; nothing for
    // one known already. A name that does not come in time leaves the type
    // taken as no text.
    void LearnType(xcb_atom_t type, posix::Deadline& deadline);
    // Whether a property of `type` holds text: the interned text targets,
    // STRING, and a type learned by its name (see IsTextTypeName).
    bool IsTextType(xcb_atom_t type) const;

    // Looks up the names of the atoms of an owner's TARGETS (`listed`:
    // 32-bit atoms as the server sent them) that are none of the text
    // targets known, so that TextTargetRank can tell which text type each
    // names: owners spell MIME types as they please. A name that does not
    // come in time names none.
    void LearnTargetNames(std::span<const char> listed, posix::Deadline& deadline);
    // The place in kX11TextTargets of the text type that `atom` names, by
    // the interned atoms and the names learned; -1 for none.
    int TextTargetRank(xcb_atom_t atom) const;

    // Asks the selection's owner to convert CLIPBOARD to `target` into the
    // transfer property; false when the request cannot be sent.
    bool ConvertSelection(xcb_atom_t target);
    // The most of a property value that one reply carries: 1 MiB, which
    // always fits, so that a value is measured by its first piece before
    // more of it is taken.
    static constexpr std::size_t kPieceBytes = 1 << 20;
    static_assert(kPieceBytes <= TextLimit::kAlwaysFits);
    // Reads a piece of the transfer property from `offset` (in 32-bit
    // units), at most kPieceBytes, and deletes the property once it has
    // been read to its end: the reply, or null as WaitForReply.
    posix::CHeapPtr<xcb_get_property_reply_t> TakeProperty(std::uint32_t offset, posix::Deadline& deadline);

    // The next event that `wanted` accepts. `wanted` sees every event, in
    // order; those it does not accept are dropped. Null when an X error
    // arrives (one of this connection's requests failed), the connection
    // fails, or nothing wanted comes in time.
    template <class Wanted>
    posix::CHeapPtr<xcb_generic_event_t> WaitForEvent(Wanted wanted, posix::Deadline& deadline);

private:
    // The reply to request `sequence`, or null when it is an error, the
    // connection fails, or it does not come in time.
    template <class Reply>
    posix::CHeapPtr<Reply> WaitForReply(unsigned int sequence, posix::Deadline& deadline) {
        return posix::CHeapPtr<Reply>(static_cast<Reply*>(WaitForAnyReply(sequence, deadline)));
    }
    void* WaitForAnyReply(unsigned int sequence, posix::Deadline& deadline);
    // Sends `count` requests, `ask(i)` sending the i-th and giving its
    // sequence number, in batches, each sent before any of its answers is
    // waited for; hands each reply, in order, to `take(i, reply)`. False at
    // the first that is an error or does not come in time: the rest are not
    // waited for, and the disconnect frees any still to come.
    template <class Reply, class Ask, class Take>
    bool AskAll(std::size_t count, Ask ask, Take take, posix::Deadline& deadline);
    bool WaitReadable(posix::Deadline& deadline);

    static constexpr int kEventsInLastLook = 64;

    xcb_connection_t* connection_ = nullptr;
    int local_display_ = -1;
    int screen_number_ = 0;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t atoms_[kAtomCount] = {};
    // The atoms learnt by their names, none of them interned: whether each
    // names a text type, and its rank among the text targets (-1 for none).
    // Every type learnt is kept, so that an owner's chunks, all of one
    // type, take one lookup; of a TARGETS list only its text types, as no
    // owner lists more than a few. Past the most kept, what is learnt is
    // known as no text.
    struct LearntAtom {
        xcb_atom_t atom;
        bool text;
        int rank;
    };
    static constexpr int kMostLearnt = 64;
    const LearntAtom* Learnt(xcb_atom_t atom) const;
    void Keep(xcb_atom_t atom, std::string_view name, bool only_text);
    LearntAtom learnt_[kMostLearnt] = {};
    int learnt_count_ = 0;
};

template <class Reply, class Ask, class Take>
bool X11Connection::AskAll(std::size_t count, Ask ask, Take take, posix::Deadline& deadline) {
    constexpr std::size_t kBatch = 64;
    unsigned int sequences[kBatch];
    for (std::size_t at = 0; at < count; at += kBatch) {
        const std::size_t batch = count - at < kBatch ? count - at : kBatch;
        for (std::size_t i = 0; i < batch; ++i) sequences[i] = ask(at + i);
        for (std::size_t i = 0; i < batch; ++i) {
            const auto reply = WaitForReply<Reply>(sequences[i], deadline);
            if (reply == nullptr) return false;
            take(at + i, *reply);
        }
    }
    return true;
}

template <class Wanted>
posix::CHeapPtr<xcb_generic_event_t> X11Connection::WaitForEvent(Wanted wanted, posix::Deadline& deadline) {
    // Past the deadline, what has come meanwhile is its last look: a few
    // events more, no wait.
    int last_look = kEventsInLastLook;
    for (;;) {
        // Each event read may bring the next: a peer that sends events
        // without end must not keep this loop from its deadline.
        while (posix::CHeapPtr<xcb_generic_event_t> event{xcb_poll_for_event(connection_)}) {
            if (event->response_type == 0) return nullptr;
            if (wanted(*event)) return event;
            if (deadline.RemainingMs() == 0) {
                deadline.TakeLastLook();
                if (--last_look < 0) return nullptr;
            }
        }
        if (xcb_connection_has_error(connection_) || !WaitReadable(deadline)) return nullptr;
    }
}

}  // namespace clipdump::platform::x11
