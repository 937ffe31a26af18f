// The clipboard on X11: the CLIPBOARD selection, read through libxcb.
//
// Opening connects to the display. Reading converts the selection into a
// property of the connection's own window as UTF8_STRING or, where the
// owner will not give that, as the best text type among its TARGETS, and
// reads the text from there, in chunks when the owner uses INCR. Every wait
// is one of waits.h, so an owner that stops answering cannot keep the tool
// waiting; where libxcb waits inside its own code, the watchdog holds the
// bound.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

#include "platform/linux/clipboards.h"
#include "platform/linux/memory/c_heap.h"
#include "platform/linux/text_types.h"
#include "platform/linux/wait/waits.h"
#include "platform/linux/x11/selection_text.h"
#include "platform/linux/x11/x11_connection.h"

namespace clipdump::platform {

namespace {

// GetProperty's length, in 32-bit units, that asks for the whole value.
// Servers compute the length in bytes as a signed int, so a larger count
// would wrap and read nothing.
constexpr std::uint32_t kWholeValue = INT32_MAX / 4;

// An event's code, less the bit that marks one sent by another client (as
// an owner sends its SelectionNotify).
constexpr std::uint8_t kEventCode = 0x7f;

}  // namespace

// One transfer of the selection's text, over its own connection.
struct X11Clipboard {
    // What an owner's answer to a request gave: its value (kValue), or no
    // value at all (kRefused); or nothing in time, or a failed connection.
    enum class Answer { kValue, kRefused, kFailed };
    // What an answer to a request for text gave: text (a value of text, or
    // the start of INCR), no text (a refusal, or a value of another type or
    // format), or nothing in time.
    enum class TextAnswer { kText, kNoText, kFailed };

    explicit X11Clipboard(const TextRoom& room) : text(room) {}

    X11Connection x;
    // Deletions of the transfer property that this client's own reads have
    // made and whose notices are still to come; and whether a notice came
    // of one that it did not make.
    int own_deletions = 0;
    bool deleted_by_another = false;
    SelectionText text;

    BlockView Read();
    int TextTargets(const Deadline& deadline, xcb_atom_t* targets);
    Answer Request(xcb_atom_t target, const Deadline& deadline, xcb_get_property_reply_t** reply);
    TextAnswer RequestText(xcb_atom_t target, const Deadline& deadline, xcb_get_property_reply_t** reply);
    bool ReadRest(xcb_get_property_reply_t* first, OwnerWait& wait);
    PropertyValue ValueOf(const xcb_get_property_reply_t* reply) const;
    xcb_get_property_reply_t* TakeProperty(const Deadline& deadline);
    template <class Wanted>
    xcb_generic_event_t* WaitForEvent(Wanted wanted, const Deadline& deadline);
    void NoteDeletion(const xcb_generic_event_t* event);
};

// UTF8_STRING first: nearly every owner holds its text as that, and a short
// text then takes one round trip to the owner. Only an owner that does not
// give it as text is asked its TARGETS, then each text type it lists, best
// first, until one is given as text.
BlockView X11Clipboard::Read() {
    if (!x.Prepare(ServerWait().deadline())) return {};
    // One wait for everything up to the owner's first answer of text,
    // however many requests that takes.
    OwnerWait wait;
    xcb_get_property_reply_t* first = nullptr;
    TextAnswer answer = RequestText(x.text_targets()[kX11Utf8String], wait.deadline(), &first);
    if (answer == TextAnswer::kNoText) {
        xcb_atom_t targets[kTextTargetCount];
        const int count = TextTargets(wait.deadline(), targets);
        answer = count < 0 ? TextAnswer::kFailed : TextAnswer::kNoText;
        for (int i = 0; i < count && answer == TextAnswer::kNoText; ++i) {
            if (targets[i] == x.text_targets()[kX11Utf8String]) continue;  // just asked
            answer = RequestText(targets[i], wait.deadline(), &first);
        }
    }
    if (answer != TextAnswer::kText) return {};
    const bool received = ReadRest(first, wait);
    std::free(first);
    return received ? text.view() : BlockView{};
}

// The targets to ask for once UTF8_STRING was not given as text, best
// first, as the owner names them (see X11TargetsToAsk); their count, or -1
// when the owner did not answer in time.
int X11Clipboard::TextTargets(const Deadline& deadline, xcb_atom_t* targets) {
    xcb_get_property_reply_t* reply = nullptr;
    if (Request(x.atom(kTargets), deadline, &reply) == Answer::kFailed) return -1;
    PropertyValue list;
    if (reply != nullptr && reply->type != x.atom(kIncr) && reply->bytes_after == 0) {
        list = PropertyValueOf(PropertyType::kOther, reply->format, reply->value_len,
                               static_cast<const char*>(xcb_get_property_value(reply)), std::size_t{reply->length} * 4);
    }
    const std::span<const char> listed = list.format == 32 ? std::span(list.data, list.size) : std::span<const char>();
    x.LearnTargetNames(listed, deadline);
    const std::size_t count = X11TargetsToAsk(
        listed, [&](xcb_atom_t atom) { return x.TextTargetRank(atom); }, x.text_targets(), targets);
    std::free(reply);
    return static_cast<int>(count);
}

// Asks the owner to convert the selection to `target` and, when it answers
// with a property, takes that property's value into `*reply` (the caller
// frees it). kFailed when nothing came in time or the connection failed.
X11Clipboard::Answer X11Clipboard::Request(xcb_atom_t target, const Deadline& deadline,
                                           xcb_get_property_reply_t** reply) {
    xcb_convert_selection(x.get(), x.window(), x.atom(kClipboard), target, x.atom(kTransferProperty),
                          XCB_CURRENT_TIME);
    if (xcb_flush(x.get()) <= 0) return Answer::kFailed;

    // With no owner the server itself answers, with no property.
    xcb_generic_event_t* event = WaitForEvent(
        [&](const xcb_generic_event_t* e) {
            if ((e->response_type & kEventCode) != XCB_SELECTION_NOTIFY) return false;
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
            return notify->requestor == x.window() && notify->selection == x.atom(kClipboard) &&
                   notify->target == target;
        },
        deadline);
    if (event == nullptr) return Answer::kFailed;
    const bool refused = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property == XCB_NONE;
    std::free(event);
    if (refused) return Answer::kRefused;
    *reply = TakeProperty(deadline);
    return *reply != nullptr ? Answer::kValue : Answer::kFailed;
}

// Asks for the selection as `target` and classifies the answer; with
// kText, `*reply` holds the value (the caller frees it).
X11Clipboard::TextAnswer X11Clipboard::RequestText(xcb_atom_t target, const Deadline& deadline,
                                                   xcb_get_property_reply_t** reply) {
    switch (Request(target, deadline, reply)) {
        case Answer::kFailed: return TextAnswer::kFailed;
        case Answer::kRefused: return TextAnswer::kNoText;
        case Answer::kValue: break;
    }
    const PropertyValue value = ValueOf(*reply);
    if (value.type == PropertyType::kIncr || value.IsText()) return TextAnswer::kText;
    std::free(*reply);
    *reply = nullptr;
    return TextAnswer::kNoText;
}

// Takes the text from the first value the owner sent and, for INCR, from
// every chunk after it, as long as they keep coming within `wait`.
bool X11Clipboard::ReadRest(xcb_get_property_reply_t* first, OwnerWait& wait) {
    wait.Answered();
    SelectionText::Progress progress = text.Start(ValueOf(first));
    while (progress == SelectionText::Progress::kNeedChunk) {
        // Reading a value deletes it, which asks the owner for the next
        // chunk; each is announced by a new value of the property. Only the
        // server's own notices count: one sent by another client could
        // announce a chunk that is not there. A value deleted by anyone
        // else was never read, and ends the wait at once.
        xcb_generic_event_t* event = WaitForEvent(
            [&](const xcb_generic_event_t* e) {
                if (deleted_by_another) return true;
                if (e->response_type != XCB_PROPERTY_NOTIFY) return false;
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(e);
                return notify->window == x.window() && notify->atom == x.atom(kTransferProperty) &&
                       notify->state == XCB_PROPERTY_NEW_VALUE;
            },
            wait.deadline());
        if (event == nullptr) return false;
        std::free(event);
        // The text would have a hole in it.
        if (deleted_by_another) return false;
        xcb_get_property_reply_t* reply = TakeProperty(wait.deadline());
        if (reply == nullptr) return false;
        const PropertyValue value = ValueOf(reply);
        progress = text.AddChunk(value);
        std::free(reply);
        wait.Took(value.size);
    }
    return progress == SelectionText::Progress::kDone && !deleted_by_another;
}

// What the reply holds, classified; see PropertyValueOf. A value too long
// to come in one reply stays unread, as a value that cannot be read. Its
// type's name, where it takes one, was learned when it was taken.
PropertyValue X11Clipboard::ValueOf(const xcb_get_property_reply_t* reply) const {
    if (reply->type == XCB_ATOM_NONE) return {PropertyType::kNone};
    if (reply->bytes_after != 0) return {};
    PropertyType type = PropertyType::kOther;
    if (reply->type == x.atom(kIncr)) {
        type = PropertyType::kIncr;
    } else if (reply->format == 8 && x.IsTextType(reply->type)) {
        type = PropertyType::kText;
    }
    return PropertyValueOf(type, reply->format, reply->value_len,
                           static_cast<const char*>(xcb_get_property_value(reply)), std::size_t{reply->length} * 4);
}

// Reads and deletes the whole transfer property, and learns its type.
xcb_get_property_reply_t* X11Clipboard::TakeProperty(const Deadline& deadline) {
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        x.get(), 1, x.window(), x.atom(kTransferProperty), XCB_GET_PROPERTY_TYPE_ANY, 0, kWholeValue);
    auto* reply = static_cast<xcb_get_property_reply_t*>(x.WaitForReply(cookie.sequence, deadline));
    if (reply == nullptr || reply->type == XCB_ATOM_NONE || reply->bytes_after != 0) return reply;
    // The server deletes a value that was there and read whole.
    ++own_deletions;
    if (reply->format == 8) x.LearnType(reply->type, deadline);
    return reply;
}

// Every wait for an event counts the deletions it passes.
template <class Wanted>
xcb_generic_event_t* X11Clipboard::WaitForEvent(Wanted wanted, const Deadline& deadline) {
    return x.WaitForEvent(
        [&](const xcb_generic_event_t* event) {
            NoteDeletion(event);
            return wanted(event);
        },
        deadline);
}

// Keeps count of the transfer property's deletions: each of this client's
// own reads of a whole value makes one, and any other is another client's.
void X11Clipboard::NoteDeletion(const xcb_generic_event_t* event) {
    if (event->response_type != XCB_PROPERTY_NOTIFY) return;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->window != x.window() || notify->atom != x.atom(kTransferProperty) ||
        notify->state != XCB_PROPERTY_DELETE) {
        return;
    }
    if (own_deletions > 0) {
        --own_deletions;
    } else {
        deleted_by_another = true;
    }
}

template <>
Opened<X11Clipboard> Open<X11Clipboard>(const TextRoom& room) {
    Opened<X11Clipboard> clipboard(CNew<X11Clipboard>(room));
    if (clipboard == nullptr) return nullptr;
    // A server that is stopped, grabbed by another client or stuck would
    // keep libxcb waiting in connect() or for the setup, for ever.
    const ServerWait connecting;
    if (!clipboard->x.Connect()) return nullptr;
    return clipboard;
}

BlockView ReadText(X11Clipboard& clipboard) { return clipboard.Read(); }

template <>
void CloseClipboard<X11Clipboard>::operator()(X11Clipboard* clipboard) const {
    CDelete(clipboard);
}

}  // namespace clipdump::platform
