// The floor for reading an X11 text: the least a reader can do. It
// connects, interns what it needs, converts CLIPBOARD to UTF8_STRING into a
// property of a window of its own, and takes the value, chunk by chunk
// where the owner sends it with INCR, each deleted as it is read; the bytes
// are dropped, or written out with --print. No limits, no waits, no checks:
// a yardstick for compare.sh, not a tool.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Takes the property whole and deletes it: its type, and its bytes written
// out where `print` (and it is text); its byte count, -1 for a failure.
int Take(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t incr, bool print, xcb_atom_t* type) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4), nullptr);
    if (reply == nullptr) return -1;
    *type = reply->type;
    int length = xcb_get_property_value_length(reply);
    if (print && reply->type != incr && write(1, xcb_get_property_value(reply), static_cast<size_t>(length)) < 0) {
        length = -1;
    }
    std::free(reply);
    return length;
}

}  // namespace

int main(int argc, char** argv) {
    const bool print = argc > 1 && std::strcmp(argv[1], "--print") == 0;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    const xcb_atom_t clipboard = Intern(c, "CLIPBOARD");
    const xcb_atom_t utf8 = Intern(c, "UTF8_STRING");
    const xcb_atom_t incr = Intern(c, "INCR");
    const xcb_atom_t property = Intern(c, "XCB_FLOOR");
    const xcb_window_t window = xcb_generate_id(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_convert_selection(c, window, clipboard, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    bool incremental = false;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const int code = event->response_type & 0x7f;
        bool take = false;
        if (code == XCB_SELECTION_NOTIFY && !incremental) {
            if (reinterpret_cast<xcb_selection_notify_event_t*>(event)->property == XCB_ATOM_NONE) return 1;
            take = true;
        } else if (code == XCB_PROPERTY_NOTIFY && incremental) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            take = notify->atom == property && notify->state == XCB_PROPERTY_NEW_VALUE;
        }
        std::free(event);
        if (!take) continue;
        xcb_atom_t type = XCB_ATOM_NONE;
        const int length = Take(c, window, property, incr, print, &type);
        if (length < 0) return 1;
        if (!incremental && type == incr) {
            incremental = true;
            xcb_flush(c);
            continue;
        }
        if (!incremental || length == 0) break;
        xcb_flush(c);
    }
    return 0;
}
