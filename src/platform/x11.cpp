// The clipboard on X11: the CLIPBOARD selection, read through libxcb.
//
// Opening connects to the display. Reading converts the selection into a
// property of a private, never-mapped window as UTF8_STRING or, where the
// owner will not give that, as the best text type among its TARGETS, and
// reads the text from there, in chunks when the owner uses INCR. Every wait
// is bounded by the limits in deadline.h, so an owner that stops answering
// cannot keep the tool waiting; where libxcb waits inside its own code, the
// watchdog holds the bound.
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/c_heap.h"
#include "platform/deadline.h"
#include "platform/linux_clipboards.h"
#include "platform/text_types.h"
#include "platform/watchdog.h"
#include "platform/x11_selection_text.h"

namespace clipdump::platform {

namespace {

// GetProperty's length, in 32-bit units, that asks for the whole value.
// Servers compute the length in bytes as a signed int, so a larger count
// would wrap and read nothing.
constexpr std::uint32_t kWholeValue = INT32_MAX / 4;

// The atoms interned at the start: the few of the protocol, then the text
// targets in the order they are asked for.
enum Atom { kClipboard, kTargets, kIncr, kTransferProperty, kFirstTextTarget };
constexpr int kTextTargetCount = static_cast<int>(std::size(kX11TextTargets));
constexpr int kAtomCount = kFirstTextTarget + kTextTargetCount;

const char* AtomName(int atom) {
    constexpr const char* kProtocolAtoms[] = {"CLIPBOARD", "TARGETS", "INCR", "CLIPDUMP_TEXT"};
    return atom < kFirstTextTarget ? kProtocolAtoms[atom] : kX11TextTargets[atom - kFirstTextTarget];
}

// An event's code, less the bit that marks one sent by another client (as
// an owner sends its SelectionNotify).
constexpr std::uint8_t kEventCode = 0x7f;

// Waits until the connection has bytes to read. False once the deadline has
// passed or the socket fails.
bool WaitReadable(xcb_connection_t* connection, const Deadline& deadline) {
    pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
    return PollUntil(&readable, 1, deadline) > 0;
}

}  // namespace

struct X11Clipboard {
    enum class Answer { kValue, kRefused, kFailed };

    xcb_connection_t* connection = nullptr;
    int screen_number = 0;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t atoms[kAtomCount] = {};
    // The last property type looked up by name, and whether it is text.
    xcb_atom_t named_type = XCB_NONE;
    bool named_type_is_text = false;
    // Deletions of the transfer property that this client's own reads have
    // made and whose notices are still to come; and whether a notice came
    // of one that it did not make.
    int own_deletions = 0;
    bool deleted_by_another = false;
    SelectionText text;

    bool Prepare();
    int TextTargets(const Deadline& deadline, std::size_t* targets);
    Answer Request(xcb_atom_t target, const Deadline& deadline, xcb_get_property_reply_t** reply);
    bool ReadRest(xcb_get_property_reply_t* first, OwnerWait& wait);
    void NoteDeletion(const xcb_generic_event_t* event);
    bool IsTextType(xcb_atom_t type, const Deadline& deadline);
    PropertyValue ValueOf(xcb_get_property_reply_t* reply, const Deadline& deadline);
    xcb_get_property_reply_t* TakeProperty(const Deadline& deadline);
    void* WaitForReply(unsigned int sequence, const Deadline& deadline);
    template <class Wanted>
    xcb_generic_event_t* WaitForEvent(Wanted wanted, const Deadline& deadline);
};

// Interns the atoms in one round trip and creates the requestor window: an
// InputOnly window that is never mapped, so nothing ever shows on screen,
// listening only for changes to its own properties.
bool X11Clipboard::Prepare() {
    xcb_intern_atom_cookie_t cookies[kAtomCount];
    for (int i = 0; i < kAtomCount; ++i) {
        const char* name = AtomName(i);
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    }
    // After one failure the rest are not waited for: the disconnect frees
    // any reply still to come.
    const Deadline deadline = ServerDeadline();
    Watchdog::Follow(deadline);
    for (int i = 0; i < kAtomCount; ++i) {
        auto* reply = static_cast<xcb_intern_atom_reply_t*>(WaitForReply(cookies[i].sequence, deadline));
        if (reply == nullptr) return false;
        atoms[i] = reply->atom;
        std::free(reply);
    }

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screen_number && screens.rem != 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return false;

    window = xcb_generate_id(connection);
    const std::uint32_t event_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &event_mask);
    return true;
}

// The text targets to ask for once UTF8_STRING was not given, best first,
// as places in kX11TextTargets (see X11TargetsToAsk); their count, or -1
// when the owner did not answer in time.
int X11Clipboard::TextTargets(const Deadline& deadline, std::size_t* targets) {
    xcb_get_property_reply_t* reply = nullptr;
    if (Request(atoms[kTargets], deadline, &reply) == Answer::kFailed) return -1;
    PropertyValue list;
    if (reply != nullptr && reply->type != atoms[kIncr] && reply->bytes_after == 0) {
        list = PropertyValueOf(PropertyType::kOther, reply->format, reply->value_len,
                               static_cast<const char*>(xcb_get_property_value(reply)), std::size_t{reply->length} * 4);
    }
    const std::size_t count =
        X11TargetsToAsk(list.format == 32 ? std::span(list.data, list.size) : std::span<const char>(),
                        std::span(atoms + kFirstTextTarget, kTextTargetCount), targets);
    std::free(reply);
    return static_cast<int>(count);
}

// Asks the owner to convert the selection to `target` and, when it answers
// with a property, takes that property's value into `*reply` (the caller
// frees it). kFailed when nothing came in time or the connection failed.
X11Clipboard::Answer X11Clipboard::Request(xcb_atom_t target, const Deadline& deadline,
                                           xcb_get_property_reply_t** reply) {
    xcb_convert_selection(connection, window, atoms[kClipboard], target, atoms[kTransferProperty],
                          XCB_CURRENT_TIME);
    if (xcb_flush(connection) <= 0) return Answer::kFailed;

    // With no owner the server itself answers, with no property.
    xcb_generic_event_t* event = WaitForEvent(
        [&](const xcb_generic_event_t* e) {
            if ((e->response_type & kEventCode) != XCB_SELECTION_NOTIFY) return false;
            const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
            return notify->requestor == window && notify->selection == atoms[kClipboard] &&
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

// Takes the text from the first value the owner sent and, for INCR, from
// every chunk after it, as long as they keep coming within `wait`.
bool X11Clipboard::ReadRest(xcb_get_property_reply_t* first, OwnerWait& wait) {
    const xcb_atom_t property = atoms[kTransferProperty];
    wait.Answered();
    Watchdog::Follow(wait.deadline());
    SelectionText::Progress progress = text.Start(ValueOf(first, wait.deadline()));
    while (progress == SelectionText::Progress::kNeedChunk) {
        const Deadline& deadline = wait.deadline();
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
                return notify->window == window && notify->atom == property &&
                       notify->state == XCB_PROPERTY_NEW_VALUE;
            },
            deadline);
        if (event == nullptr) return false;
        std::free(event);
        // The text would have a hole in it.
        if (deleted_by_another) return false;
        xcb_get_property_reply_t* reply = TakeProperty(deadline);
        if (reply == nullptr) return false;
        const PropertyValue value = ValueOf(reply, deadline);
        progress = text.AddChunk(value);
        std::free(reply);
        wait.Took(value.size);
        Watchdog::Follow(wait.deadline());
    }
    return progress == SelectionText::Progress::kDone && !deleted_by_another;
}

// Keeps count of the transfer property's deletions: each of this client's
// own reads of a whole value makes one, and any other is another client's.
void X11Clipboard::NoteDeletion(const xcb_generic_event_t* event) {
    if (event->response_type != XCB_PROPERTY_NOTIFY) return;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->window != window || notify->atom != atoms[kTransferProperty] ||
        notify->state != XCB_PROPERTY_DELETE) {
        return;
    }
    if (own_deletions > 0) {
        --own_deletions;
    } else {
        deleted_by_another = true;
    }
}

// Whether a property of `type` holds text. Owners label text with any of
// several names, some of them free-form ("text/plain;charset=..."): a type
// that is not one of the interned atoms is looked up by name.
bool X11Clipboard::IsTextType(xcb_atom_t type, const Deadline& deadline) {
    if (type == XCB_ATOM_STRING) return true;
    for (int t = 0; t < kTextTargetCount; ++t) {
        if (type == atoms[kFirstTextTarget + t]) return true;
    }
    if (type == XCB_ATOM_NONE || type == atoms[kIncr]) return false;
    if (type != named_type) {
        named_type = type;
        named_type_is_text = false;
        const xcb_get_atom_name_cookie_t cookie = xcb_get_atom_name(connection, type);
        if (auto* reply = static_cast<xcb_get_atom_name_reply_t*>(WaitForReply(cookie.sequence, deadline))) {
            named_type_is_text = IsTextTypeName(std::string_view(xcb_get_atom_name_name(reply),
                                                                 xcb_get_atom_name_name_length(reply)));
            std::free(reply);
        }
    }
    return named_type_is_text;
}

// What the reply holds, classified; see PropertyValueOf. A value too long
// to come in one reply stays unread, as a value that cannot be read.
PropertyValue X11Clipboard::ValueOf(xcb_get_property_reply_t* reply, const Deadline& deadline) {
    if (reply->type == XCB_ATOM_NONE) return {PropertyType::kNone};
    if (reply->bytes_after != 0) return {};
    PropertyType type = PropertyType::kOther;
    if (reply->type == atoms[kIncr]) {
        type = PropertyType::kIncr;
    } else if (reply->format == 8 && IsTextType(reply->type, deadline)) {
        type = PropertyType::kText;
    }
    return PropertyValueOf(type, reply->format, reply->value_len,
                           static_cast<const char*>(xcb_get_property_value(reply)),
                           std::size_t{reply->length} * 4);
}

// Reads and deletes the whole transfer property.
xcb_get_property_reply_t* X11Clipboard::TakeProperty(const Deadline& deadline) {
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection, 1, window, atoms[kTransferProperty], XCB_GET_PROPERTY_TYPE_ANY, 0, kWholeValue);
    auto* reply = static_cast<xcb_get_property_reply_t*>(WaitForReply(cookie.sequence, deadline));
    // The server deletes a value that was there and read whole.
    if (reply != nullptr && reply->type != XCB_ATOM_NONE && reply->bytes_after == 0) ++own_deletions;
    return reply;
}

// The reply to request `sequence`, or null when it is an error, the
// connection fails, or it does not come in time. The caller frees it.
void* X11Clipboard::WaitForReply(unsigned int sequence, const Deadline& deadline) {
    if (xcb_flush(connection) <= 0) return nullptr;
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection, sequence, &reply, &error) != 0) {
            std::free(error);
            return reply;
        }
        if (!WaitReadable(connection, deadline)) return nullptr;
    }
}

// The next event that `wanted` accepts; the caller frees it. Others are
// dropped. Null when an X error arrives (one of this session's requests
// failed), the connection fails, or nothing wanted comes in time.
template <class Wanted>
xcb_generic_event_t* X11Clipboard::WaitForEvent(Wanted wanted, const Deadline& deadline) {
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if (event->response_type == 0) {
                std::free(event);
                return nullptr;
            }
            NoteDeletion(event);
            if (wanted(event)) return event;
            std::free(event);
        }
        if (xcb_connection_has_error(connection) || !WaitReadable(connection, deadline)) return nullptr;
    }
}

X11Clipboard* OpenX11Clipboard() {
    // A server that is stopped, grabbed by another client or stuck would
    // keep libxcb waiting in connect() or for the setup, for ever.
    Watchdog::Follow(ServerDeadline());
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    X11Clipboard* clipboard = xcb_connection_has_error(connection) == 0 ? CNew<X11Clipboard>() : nullptr;
    if (clipboard == nullptr) {
        xcb_disconnect(connection);
        return nullptr;
    }
    clipboard->connection = connection;
    clipboard->screen_number = screen_number;
    return clipboard;
}

BlockView ReadX11Text(X11Clipboard& clipboard) {
    if (!clipboard.Prepare()) return {};
    // One wait for everything up to the owner's first answer of text,
    // however many requests that takes.
    OwnerWait wait;
    Watchdog::Follow(wait.deadline());
    const auto read = [&](xcb_get_property_reply_t* first) {
        const bool received = clipboard.ReadRest(first, wait);
        std::free(first);
        return received ? clipboard.text.view() : BlockView{};
    };

    // UTF8_STRING first: nearly every owner holds its text as that, and a
    // short text then takes one round trip to the owner. Only an owner that
    // refuses it, or answers with what is not text, is asked its TARGETS.
    const xcb_atom_t* text_targets = clipboard.atoms + kFirstTextTarget;
    xcb_get_property_reply_t* first = nullptr;
    switch (clipboard.Request(text_targets[kX11Utf8String], wait.deadline(), &first)) {
        case X11Clipboard::Answer::kFailed: return {};
        case X11Clipboard::Answer::kRefused: break;
        case X11Clipboard::Answer::kValue: {
            const PropertyValue value = clipboard.ValueOf(first, wait.deadline());
            if (value.type == PropertyType::kIncr || value.IsText()) {
                return read(first);
            }
            std::free(first);
            break;
        }
    }

    std::size_t targets[kTextTargetCount];
    const int count = clipboard.TextTargets(wait.deadline(), targets);
    for (int i = 0; i < count; ++i) {
        if (targets[i] == kX11Utf8String) continue;  // just asked
        switch (clipboard.Request(text_targets[targets[i]], wait.deadline(), &first)) {
            case X11Clipboard::Answer::kRefused: continue;
            case X11Clipboard::Answer::kFailed: return {};
            case X11Clipboard::Answer::kValue: return read(first);
        }
    }
    return {};
}

// The server destroys the window with the connection: closing sends nothing,
// so that a server that has stopped reading cannot hold it up.
void CloseX11Clipboard(X11Clipboard* clipboard) {
    if (clipboard == nullptr) return;
    xcb_disconnect(clipboard->connection);
    CDelete(clipboard);
}

}  // namespace clipdump::platform
