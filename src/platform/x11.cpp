// The clipboard on X11: the CLIPBOARD selection, read through libxcb.
//
// OpenClipboard connects to the display; GetClipboardData converts the
// selection into a property of a private, never-mapped window and reads the
// text from it, in chunks when the owner uses INCR. Every wait, for the owner
// and for the server alike, gives up after kStallTimeoutMs without progress,
// so an owner that stops answering cannot keep the tool waiting.
#include <poll.h>
#include <time.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/clipboard.h"
#include "platform/huge_pages.h"
#include "platform/selection_text.h"

namespace clipdump {

namespace {

using platform::PropertyType;
using platform::PropertyValue;
using platform::SelectionText;

// How long a wait may go without progress before the owner (or the server)
// is given up on. Every event or reply that moves the transfer on starts it
// afresh.
constexpr int kStallTimeoutMs = 3000;

// GetProperty's length, in 32-bit units, that asks for the whole value.
// Servers compute the length in bytes as a signed int, so a larger count
// would wrap and read nothing.
constexpr std::uint32_t kWholeValue = INT32_MAX / 4;

enum Atom { kClipboard, kUtf8String, kIncr, kTransferProperty, kAtomCount };
constexpr const char* kAtomNames[kAtomCount] = {"CLIPBOARD", "UTF8_STRING", "INCR", "CLIPDUMP_TEXT"};

// A point kStallTimeoutMs from its creation, on the monotonic clock.
class Deadline {
public:
    Deadline() : end_ms_(NowMs() + kStallTimeoutMs) {}
    int RemainingMs() const {
        const std::int64_t left = end_ms_ - NowMs();
        return left > 0 ? static_cast<int>(left) : 0;
    }

private:
    static std::int64_t NowMs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
    }
    std::int64_t end_ms_;
};

// Waits until the connection has bytes to read. False once the deadline has
// passed or the socket fails.
bool WaitReadable(xcb_connection_t* connection, const Deadline& deadline) {
    pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
    for (;;) {
        const int ready = poll(&readable, 1, deadline.RemainingMs());
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

}  // namespace

struct SystemClipboard::Session {
    enum class Conversion { kReceived, kRefused, kFailed };

    xcb_connection_t* connection = nullptr;
    int screen_number = 0;
    xcb_window_t window = XCB_NONE;
    xcb_atom_t atoms[kAtomCount] = {};
    SelectionText text;

    bool Prepare();
    Conversion Convert(xcb_atom_t target);
    PropertyValue ReadProperty(xcb_get_property_reply_t* reply) const;
    xcb_get_property_reply_t* TakeProperty();
    void* WaitForReply(unsigned int sequence);
    template <class Wanted>
    xcb_generic_event_t* WaitForEvent(Wanted wanted);
};

// Interns the atoms in one round trip and creates the requestor window: an
// InputOnly window that is never mapped, so nothing ever shows on screen,
// listening only for changes to its own properties.
bool SystemClipboard::Session::Prepare() {
    if (window != XCB_NONE) return true;
    xcb_intern_atom_cookie_t cookies[kAtomCount];
    for (int i = 0; i < kAtomCount; ++i) {
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(kAtomNames[i])),
                                     kAtomNames[i]);
    }
    // After one failure the rest are not waited for: the stall timeout is
    // spent once, and the disconnect frees any reply still to come.
    for (int i = 0; i < kAtomCount; ++i) {
        auto* reply = static_cast<xcb_intern_atom_reply_t*>(WaitForReply(cookies[i].sequence));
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

// Asks the owner for the selection as `target` and reads what it sends,
// following INCR to the end.
SystemClipboard::Session::Conversion SystemClipboard::Session::Convert(xcb_atom_t target) {
    const xcb_atom_t property = atoms[kTransferProperty];
    xcb_convert_selection(connection, window, atoms[kClipboard], target, property, XCB_CURRENT_TIME);
    if (xcb_flush(connection) <= 0) return Conversion::kFailed;

    // With no owner the server itself answers, with no property.
    xcb_generic_event_t* event = WaitForEvent([&](const xcb_generic_event_t* e) {
        if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
        return notify->requestor == window && notify->selection == atoms[kClipboard] && notify->target == target;
    });
    if (event == nullptr) return Conversion::kFailed;
    const bool refused = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property == XCB_NONE;
    std::free(event);
    if (refused) return Conversion::kRefused;

    // Reading a value deletes it, which for INCR asks the owner for the next
    // chunk; each chunk is announced by a new value of the property.
    xcb_get_property_reply_t* reply = TakeProperty();
    if (reply == nullptr) return Conversion::kFailed;
    SelectionText::Progress progress = text.Start(ReadProperty(reply));
    std::free(reply);
    while (progress == SelectionText::Progress::kNeedChunk) {
        // Only the server's own notices count: one sent by another client
        // could announce a chunk that is not there.
        event = WaitForEvent([&](const xcb_generic_event_t* e) {
            if (e->response_type != XCB_PROPERTY_NOTIFY) return false;
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            return notify->window == window && notify->atom == property &&
                   notify->state == XCB_PROPERTY_NEW_VALUE;
        });
        if (event == nullptr) return Conversion::kFailed;
        std::free(event);
        reply = TakeProperty();
        if (reply == nullptr) return Conversion::kFailed;
        progress = text.AddChunk(ReadProperty(reply));
        std::free(reply);
    }
    return progress == SelectionText::Progress::kDone ? Conversion::kReceived : Conversion::kFailed;
}

// Reads and deletes the whole transfer property.
xcb_get_property_reply_t* SystemClipboard::Session::TakeProperty() {
    const xcb_get_property_cookie_t cookie = xcb_get_property(
        connection, 1, window, atoms[kTransferProperty], XCB_GET_PROPERTY_TYPE_ANY, 0, kWholeValue);
    return static_cast<xcb_get_property_reply_t*>(WaitForReply(cookie.sequence));
}

// What the reply holds, classified; see PropertyValueOf. A value too long
// to come in one reply stays unread, as no property.
PropertyValue SystemClipboard::Session::ReadProperty(xcb_get_property_reply_t* reply) const {
    if (reply->bytes_after != 0) return {};
    PropertyType type = PropertyType::kOther;
    if (reply->type == atoms[kUtf8String] || reply->type == XCB_ATOM_STRING) {
        type = PropertyType::kText;
    } else if (reply->type == atoms[kIncr]) {
        type = PropertyType::kIncr;
    }
    return platform::PropertyValueOf(type, reply->format, reply->value_len,
                                     static_cast<const char*>(xcb_get_property_value(reply)),
                                     std::size_t{reply->length} * 4);
}

// The reply to request `sequence`, or null when it is an error, the
// connection fails, or it does not come in time. The caller frees it.
void* SystemClipboard::Session::WaitForReply(unsigned int sequence) {
    if (xcb_flush(connection) <= 0) return nullptr;
    const Deadline deadline;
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
xcb_generic_event_t* SystemClipboard::Session::WaitForEvent(Wanted wanted) {
    const Deadline deadline;
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if (event->response_type == 0) {
                std::free(event);
                return nullptr;
            }
            if (wanted(event)) return event;
            std::free(event);
        }
        if (xcb_connection_has_error(connection) || !WaitReadable(connection, deadline)) return nullptr;
    }
}

bool SystemClipboard::OpenClipboard() {
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    // The session lives on the C heap, so that the tool needs nothing of the
    // C++ runtime library.
    void* memory = xcb_connection_has_error(connection) == 0 ? std::malloc(sizeof(Session)) : nullptr;
    if (memory == nullptr) {
        xcb_disconnect(connection);
        return false;
    }
    session_ = new (memory) Session;
    session_->connection = connection;
    session_->screen_number = screen_number;
    return true;
}

ClipboardHandle SystemClipboard::GetClipboardData(ClipboardFormat format) {
    if (session_ == nullptr || format != CF_TEXT || !session_->Prepare()) return nullptr;
    // Text as the owner holds it, with no conversion on our side: UTF-8
    // where the owner offers it, else Latin-1.
    for (const xcb_atom_t target : {session_->atoms[kUtf8String], xcb_atom_t{XCB_ATOM_STRING}}) {
        switch (session_->Convert(target)) {
            case Session::Conversion::kReceived: return &session_->text;
            case Session::Conversion::kRefused: continue;
            case Session::Conversion::kFailed: return nullptr;
        }
    }
    return nullptr;
}

std::uint32_t SystemClipboard::GlobalSize(ClipboardHandle handle) {
    return static_cast<const SelectionText*>(handle)->size();
}

const void* SystemClipboard::GlobalLock(ClipboardHandle handle) {
    return static_cast<const SelectionText*>(handle)->data();
}

void SystemClipboard::GlobalUnlock(ClipboardHandle) {}  // the block never moves

void SystemClipboard::CloseClipboard() {
    if (session_ == nullptr) return;
    if (session_->window != XCB_NONE) {
        xcb_destroy_window(session_->connection, session_->window);
        xcb_flush(session_->connection);
    }
    xcb_disconnect(session_->connection);
    session_->~Session();
    std::free(session_);
    session_ = nullptr;
}

void* SystemClipboard::HeapAlloc(std::uint32_t size) {
    void* memory = std::malloc(size);
    if (memory != nullptr) platform::PreferHugePages(memory, size);
    return memory;
}

void SystemClipboard::HeapFree(void* memory) { std::free(memory); }

}  // namespace clipdump
