// One transfer of the CLIPBOARD selection's text, over a connection to the
// X server: the order of requests and events that takes the text from its
// owner, with every wait one of waits.h.
//
// The selection is converted into a property of the connection's own
// window as UTF8_STRING or, where the owner will not give that, as the
// best text type among its TARGETS, and the text is read from there, in
// chunks when the owner uses INCR.
//
// The connection is a template parameter (a TransferConnection, below),
// and the clock that its waits read is handed to it, so that the unit
// tests can play the server and its owners with a script and a clock of
// their own; the tool's are X11Connection and the monotonic clock.
#pragma once

#include <xcb/xcb.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "platform/linux/memory/text_block.h"
#include "platform/linux/memory/text_limit.h"
#include "platform/linux/text_types.h"
#include "platform/linux/x11/atoms.h"
#include "platform/linux/x11/selection_text.h"
#include "platform/posix/memory/c_heap.h"
#include "platform/posix/wait/waits.h"

namespace clipdump::platform::x11 {

// An event's code, less the bit that marks one sent by another client (as
// an owner sends its SelectionNotify).
inline constexpr std::uint8_t kEventCode = 0x7f;

using PropertyReply = posix::CHeapPtr<xcb_get_property_reply_t>;
using Event = posix::CHeapPtr<xcb_generic_event_t>;

// What the transfer needs of its connection to the server:
//   Prepare(deadline): interns the atoms and makes the window; false when
//     the server does not answer in time.
//   window(), atom(which), text_targets(): as X11Connection has them.
//   ConvertSelection(target): asks for the selection as `target` into the
//     transfer property; false when the request cannot be sent.
//   TakeProperty(offset, deadline): reads a piece of the transfer property
//     from `offset` (32-bit units), and deletes the property once read to
//     its end; the reply, or none when it does not come in time.
//   WaitForEvent(wanted, deadline): the next event that `wanted` accepts,
//     `wanted` seeing every event in order; none on an X error, a failed
//     connection, or nothing wanted in time.
//   LearnType(type, deadline), then IsTextType(type): a type's name looked
//     up, then whether it names text; LearnTargetNames(listed, deadline),
//     then TextTargetRank(atom): the same for the atoms of a TARGETS list.
//     Only what was learnt (or interned) is known: asked before, a type is
//     no text and a target no text target.
template <class C>
concept TransferConnection = requires(C connection, const C& known, xcb_atom_t atom, Atom which, std::uint32_t offset,
                                      posix::Deadline& deadline, std::span<const char> listed) {
    { connection.Prepare(deadline) } -> std::same_as<bool>;
    { known.window() } -> std::same_as<xcb_window_t>;
    { known.atom(which) } -> std::same_as<xcb_atom_t>;
    { known.text_targets() } -> std::same_as<std::span<const xcb_atom_t>>;
    { connection.ConvertSelection(atom) } -> std::same_as<bool>;
    { connection.TakeProperty(offset, deadline) } -> std::same_as<PropertyReply>;
    {
        connection.WaitForEvent([](const xcb_generic_event_t&) { return true; }, deadline)
    } -> std::same_as<Event>;
    connection.LearnType(atom, deadline);
    { known.IsTextType(atom) } -> std::same_as<bool>;
    connection.LearnTargetNames(listed, deadline);
    { known.TextTargetRank(atom) } -> std::same_as<int>;
};

template <TransferConnection Connection>
class SelectionTransfer {
public:
    // Its waits read `clock`, which outlives it, as does the connection.
    SelectionTransfer(Connection& connection, const posix::Clock& clock, TextLimit& limit)
        : connection_(connection), clock_(clock), limit_(limit), text_(limit) {}

    // The selection's text, whole; none when there is none, or it did not
    // come whole and in time. Called once.
    BlockView Read();
    // The private copy of the text read (see SelectionText::Copy).
    posix::TextCopy Copy(std::uint32_t size) { return text_.Copy(size); }

private:
    // What an owner's answer to a request gave: its value (kValue), or no
    // value at all (kRefused); or nothing in time, or a failed connection.
    enum class Answer { kValue, kRefused, kFailed };
    // What an answer to a request for text gave: text (a value of text, or
    // the start of INCR), no text (a refusal, or a value of another type or
    // format), or nothing in time.
    enum class TextAnswer { kText, kNoText, kFailed };
    // A piece of the transfer property as taken: the reply that holds it,
    // and what it holds, classified once, as it is taken. None (a null
    // reply) where nothing came in time.
    struct Taken {
        PropertyReply reply;
        PropertyValue value;
        // Whether it was read to the value's end, which deleted the
        // property.
        bool ToTheEnd() const { return reply->bytes_after == 0; }
    };

    bool Prepared();
    std::span<const char> Listed(const Taken& taken) const;
    bool ListedWhole(const Taken& listing, posix::Deadline& deadline, posix::CHeapPtr<char>* whole);
    int TextTargets(posix::Deadline& deadline, xcb_atom_t* targets);
    Answer Request(xcb_atom_t target, posix::Deadline& deadline, Taken* taken);
    TextAnswer RequestText(xcb_atom_t target, posix::Deadline& deadline, Taken* taken);
    bool ReadRest(Taken& first, posix::OwnerWait& wait);
    PropertyValue ValueOf(const xcb_get_property_reply_t& reply) const;
    Taken TakeProperty(posix::Deadline& deadline, std::uint32_t offset = 0);
    template <class Add>
    bool TakeRest(const Taken& first, posix::OwnerWait& wait, Add add);
    bool KeptBetween(std::uint16_t first, std::uint16_t last, posix::OwnerWait& wait);
    template <class Wanted>
    Event WaitForEvent(Wanted wanted, posix::Deadline& deadline);
    void NoteDeletion(const xcb_generic_event_t& event);

    Connection& connection_;
    const posix::Clock& clock_;
    TextLimit& limit_;  // for a TARGETS list too long for one reply
    bool prepared_ = false;
    // Deletions of the transfer property that this client's own reads have
    // made and whose notices are still to come; and whether a notice came
    // of one that it did not make.
    int own_deletions_ = 0;
    bool deleted_by_another_ = false;
    SelectionText text_;
};

// UTF8_STRING first: nearly every owner holds its text as that, and a short
// text then takes one round trip to the owner. Only an owner that does not
// give it as text is asked its TARGETS, then each text type it lists, best
// first, until one is given as text.
template <TransferConnection Connection>
BlockView SelectionTransfer<Connection>::Read() {
    if (!Prepared()) return {};
    // One wait for everything up to the owner's first answer of text,
    // however many requests that takes.
    posix::OwnerWait wait(clock_);
    Taken first;
    TextAnswer answer = RequestText(connection_.text_targets()[kX11Utf8String], wait.deadline(), &first);
    if (answer == TextAnswer::kNoText) {
        xcb_atom_t targets[kTextTargetCount];
        const int count = TextTargets(wait.deadline(), targets);
        answer = count < 0 ? TextAnswer::kFailed : TextAnswer::kNoText;
        for (int i = 0; i < count && answer == TextAnswer::kNoText; ++i) {
            if (targets[i] == connection_.text_targets()[kX11Utf8String]) continue;  // just asked
            answer = RequestText(targets[i], wait.deadline(), &first);
        }
    }
    if (answer != TextAnswer::kText) return {};
    return ReadRest(first, wait) ? text_.view() : BlockView{};
}

template <TransferConnection Connection>
bool SelectionTransfer<Connection>::Prepared() {
    if (!prepared_) prepared_ = connection_.Prepare(posix::ServerWait(clock_).deadline());
    return prepared_;
}

// The atoms that a reply to TARGETS lists: a list of 32-bit values, as far
// as one reply carries it; none for anything else.
template <TransferConnection Connection>
std::span<const char> SelectionTransfer<Connection>::Listed(const Taken& taken) const {
    const PropertyValue& list = taken.value;
    return taken.reply != nullptr && list.type != PropertyType::kIncr && list.format == 32
               ? std::span(list.data, list.size)
               : std::span<const char>();
}

// The targets to ask for once UTF8_STRING was not given as text, best
// first, as the owner names them (see X11TargetsToAsk), from the whole of
// its list; their count, or -1 when the owner did not answer in time.
template <TransferConnection Connection>
int SelectionTransfer<Connection>::TextTargets(posix::Deadline& deadline, xcb_atom_t* targets) {
    Taken listing;
    if (Request(connection_.atom(Atom::kTargets), deadline, &listing) == Answer::kFailed) return -1;
    posix::CHeapPtr<char> whole;
    if (!ListedWhole(listing, deadline, &whole)) return -1;
    const std::span<const char> listed =
        whole != nullptr ? std::span<const char>(whole.get(), listing.value.size + listing.reply->bytes_after)
                         : Listed(listing);
    connection_.LearnTargetNames(listed, deadline);
    const std::size_t count = X11TargetsToAsk(
        listed, [&](xcb_atom_t atom) { return connection_.TextTargetRank(atom); }, connection_.text_targets(), targets);
    return static_cast<int>(count);
}

// A list longer than one reply (`listing`, its first piece) is read whole,
// piece by piece, into `*whole`, where the limit for a text of its
// length holds it; where it does not, or its pieces do not go on with it,
// its first piece serves alone. False where a piece does not come in time.
template <TransferConnection Connection>
bool SelectionTransfer<Connection>::ListedWhole(const Taken& listing, posix::Deadline& deadline,
                                                posix::CHeapPtr<char>* whole) {
    if (Listed(listing).empty() || listing.ToTheEnd()) return true;
    const std::size_t length = listing.value.size + listing.reply->bytes_after;
    if (length > limit_.Longest(length, 1)) return true;
    whole->reset(static_cast<char*>(std::malloc(length)));
    if (*whole == nullptr) return true;
    std::memcpy(whole->get(), listing.value.data, listing.value.size);
    std::size_t read = listing.value.size;
    std::uint32_t offset = 0;
    const xcb_atom_t type = listing.reply->type;
    for (std::uint32_t units = listing.reply->value_len; read < length;) {
        offset += units;
        const Taken piece = TakeProperty(deadline, offset);
        if (piece.reply == nullptr) return false;
        const std::span<const char> listed = Listed(piece);
        if (piece.reply->type != type || listed.empty() || listed.size() > length - read ||
            piece.reply->bytes_after != length - read - listed.size()) {
            whole->reset();
            return true;
        }
        std::memcpy(whole->get() + read, listed.data(), listed.size());
        read += listed.size();
        units = piece.reply->value_len;
    }
    return true;
}

// Asks the owner to convert the selection to `target` and, when it answers
// with a property, takes that property's value into `*taken`. kFailed when
// nothing came in time or the connection failed.
template <TransferConnection Connection>
typename SelectionTransfer<Connection>::Answer SelectionTransfer<Connection>::Request(xcb_atom_t target,
                                                                                      posix::Deadline& deadline,
                                                                                      Taken* taken) {
    if (!connection_.ConvertSelection(target)) return Answer::kFailed;
    // With no owner the server itself answers, with no property.
    const Event event = WaitForEvent(
        [&](const xcb_generic_event_t& e) {
            if ((e.response_type & kEventCode) != XCB_SELECTION_NOTIFY) return false;
            const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
            return notify.requestor == connection_.window() && notify.selection == connection_.atom(Atom::kClipboard) &&
                   notify.target == target;
        },
        deadline);
    if (event == nullptr) return Answer::kFailed;
    if (reinterpret_cast<const xcb_selection_notify_event_t&>(*event).property == XCB_NONE) return Answer::kRefused;
    *taken = TakeProperty(deadline);
    return taken->reply != nullptr ? Answer::kValue : Answer::kFailed;
}

// Asks for the selection as `target` and classifies the answer; with
// kText, `*taken` holds the value.
template <TransferConnection Connection>
typename SelectionTransfer<Connection>::TextAnswer SelectionTransfer<Connection>::RequestText(xcb_atom_t target,
                                                                                              posix::Deadline& deadline,
                                                                                              Taken* taken) {
    switch (Request(target, deadline, taken)) {
        case Answer::kFailed: return TextAnswer::kFailed;
        case Answer::kRefused: return TextAnswer::kNoText;
        case Answer::kValue: break;
    }
    if (taken->value.type == PropertyType::kIncr || taken->value.IsText()) return TextAnswer::kText;
    *taken = Taken();
    return TextAnswer::kNoText;
}

// Takes the text from the first value the owner sent and, for INCR, from
// every chunk after it, as long as they keep coming within `wait`.
template <TransferConnection Connection>
bool SelectionTransfer<Connection>::ReadRest(Taken& first, posix::OwnerWait& wait) {
    wait.Answered();
    using Progress = SelectionText::Progress;
    Progress progress;
    if (first.ToTheEnd()) {
        // A value that came whole: the reply itself may become the block.
        posix::CHeapPtr<char> reply(reinterpret_cast<char*>(first.reply.release()));
        progress = text_.Start(first.value, &reply);
    } else {
        progress = text_.StartPieces(first.value, first.value.size + first.reply->bytes_after);
        if (progress != Progress::kFailed && !TakeRest(first, wait, [&](const PropertyValue& piece) {
                progress = text_.AddPiece(piece);
                return progress != Progress::kFailed;
            })) {
            return false;
        }
    }
    while (progress == Progress::kNeedChunk) {
        // Reading a value deletes it, which asks the owner for the next
        // chunk; each is announced by a new value of the property. Only the
        // server's own notices count: one sent by another client could
        // announce a chunk that is not there. A value deleted by anyone
        // else was never read, and ends the wait at once.
        const Event event = WaitForEvent(
            [&](const xcb_generic_event_t& e) {
                if (deleted_by_another_) return true;
                if (e.response_type != XCB_PROPERTY_NOTIFY) return false;
                const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(e);
                return notify.window == connection_.window() &&
                       notify.atom == connection_.atom(Atom::kTransferProperty) &&
                       notify.state == XCB_PROPERTY_NEW_VALUE;
            },
            wait.deadline());
        // None in time; or the text would have a hole in it.
        if (event == nullptr || deleted_by_another_) return false;
        const Taken chunk = TakeProperty(wait.deadline());
        if (chunk.reply == nullptr) return false;
        progress = text_.AddChunk(chunk.value);
        wait.Took(chunk.value.size);
        if (!chunk.ToTheEnd() && progress != Progress::kFailed &&
            !TakeRest(chunk, wait, [&](const PropertyValue& piece) {
                progress = text_.AddChunk(piece);
                return progress == Progress::kNeedChunk;
            })) {
            return false;
        }
    }
    return progress == Progress::kDone && !deleted_by_another_;
}

// Takes the rest of a value of 8-bit items longer than one reply, piece by
// piece after `first`, each handed to `add`, which says whether to go on.
// False where a piece does not come in time, does not go on with the value
// as the pieces before it described it, or the property was changed
// between the first piece and the last: pieces of two values, however
// alike, are no one value.
template <TransferConnection Connection>
template <class Add>
bool SelectionTransfer<Connection>::TakeRest(const Taken& first, posix::OwnerWait& wait, Add add) {
    if (first.reply->format != 8) return false;
    std::uint32_t offset = 0;
    std::uint32_t read = first.reply->value_len;
    std::uint32_t after = first.reply->bytes_after;
    while (after != 0) {
        // All but the last piece end at a 32-bit unit.
        if (read == 0 || read % 4 != 0) return false;
        offset += read / 4;
        const Taken piece = TakeProperty(wait.deadline(), offset);
        const xcb_get_property_reply_t* reply = piece.reply.get();
        if (reply == nullptr || reply->type != first.reply->type || reply->format != 8 || reply->value_len == 0 ||
            reply->value_len > after || reply->bytes_after != after - reply->value_len) {
            return false;
        }
        if (!add(piece.value)) return false;
        wait.Took(piece.value.size);
        read = reply->value_len;
        after = reply->bytes_after;
        if (after == 0) return KeptBetween(first.reply->sequence, reply->sequence, wait);
    }
    return true;
}

// Whether the transfer property held one value from the read whose
// request's sequence number is `first` to the read `last`, which deleted
// it: the server's notice of every change carries the sequence number of
// the last of this client's requests that it had carried out, so a change
// made after `first` and before `last` carries one from `first` up to
// `last`, and comes before the notice of `last`'s own deletion, which
// carries `last` (16 bits, as the server counts them, which wrap).
template <TransferConnection Connection>
bool SelectionTransfer<Connection>::KeptBetween(std::uint16_t first, std::uint16_t last, posix::OwnerWait& wait) {
    bool changed = false;
    const Event deleted = WaitForEvent(
        [&](const xcb_generic_event_t& e) {
            if (e.response_type != XCB_PROPERTY_NOTIFY) return false;
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(e);
            if (notify.window != connection_.window() || notify.atom != connection_.atom(Atom::kTransferProperty)) {
                return false;
            }
            if (notify.state == XCB_PROPERTY_DELETE && e.sequence == last) return true;
            if (static_cast<std::uint16_t>(e.sequence - first) < static_cast<std::uint16_t>(last - first)) {
                changed = true;
            }
            return false;
        },
        wait.deadline());
    return deleted != nullptr && !changed;
}

// What the reply holds, classified by its type; see PropertyValueOf: of a
// value too long to come in one reply, the piece that it carries. Its
// type's name, where it takes one, was learned when it was taken; whether
// its format makes it text is PropertyValue's one rule. The value follows
// the reply's fixed part, as libxcb lays it out.
template <TransferConnection Connection>
PropertyValue SelectionTransfer<Connection>::ValueOf(const xcb_get_property_reply_t& reply) const {
    if (reply.type == XCB_ATOM_NONE) return {PropertyType::kNone};
    PropertyType type = PropertyType::kOther;
    if (reply.type == connection_.atom(Atom::kIncr)) {
        type = PropertyType::kIncr;
    } else if (connection_.IsTextType(reply.type)) {
        type = PropertyType::kText;
    }
    return PropertyValueOf(type, reply.format, reply.value_len, reinterpret_cast<const char*>(&reply + 1),
                           std::size_t{reply.length} * 4);
}

// Reads a piece of the transfer property from `offset`, which deletes it
// once read to its end, and classifies it: the type's name, where it is
// not known, is learnt first, from the first piece, in the same wait. A
// value that the owner announced only in the deadline's last look is taken
// in a server exchange of its own: what it brings then decides whether the
// owner's wait goes on.
template <TransferConnection Connection>
typename SelectionTransfer<Connection>::Taken SelectionTransfer<Connection>::TakeProperty(posix::Deadline& deadline,
                                                                                          std::uint32_t offset) {
    if (deadline.Looked()) {
        posix::ServerWait taking(clock_);
        return TakeProperty(taking.deadline(), offset);
    }
    Taken taken;
    taken.reply = connection_.TakeProperty(offset, deadline);
    if (taken.reply == nullptr) return taken;
    if (taken.reply->type != XCB_ATOM_NONE) {
        // The server deletes a value that was there and read to its end.
        if (taken.ToTheEnd()) ++own_deletions_;
        if (offset == 0) connection_.LearnType(taken.reply->type, deadline);
    }
    taken.value = ValueOf(*taken.reply);
    return taken;
}

// Every wait for an event counts the deletions it passes.
template <TransferConnection Connection>
template <class Wanted>
Event SelectionTransfer<Connection>::WaitForEvent(Wanted wanted, posix::Deadline& deadline) {
    return connection_.WaitForEvent(
        [&](const xcb_generic_event_t& event) {
            NoteDeletion(event);
            return wanted(event);
        },
        deadline);
}

// Keeps count of the transfer property's deletions: each of this client's
// own reads of a whole value makes one, and any other is another client's.
template <TransferConnection Connection>
void SelectionTransfer<Connection>::NoteDeletion(const xcb_generic_event_t& event) {
    if (event.response_type != XCB_PROPERTY_NOTIFY) return;
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    if (notify.window != connection_.window() || notify.atom != connection_.atom(Atom::kTransferProperty) ||
        notify.state != XCB_PROPERTY_DELETE) {
        return;
    }
    if (own_deletions_ > 0) {
        --own_deletions_;
    } else {
        deleted_by_another_ = true;
    }
}

}  // namespace clipdump::platform::x11
