// The floor for reading a short X11 text: the least a reader can do. It
// connects, interns CLIPBOARD, converts the selection to STRING into a
// property of a window of its own, takes the one reply and exits, printing
// the bytes as they are. No limits, no INCR, no checks: a yardstick for
// compare.sh, not a tool.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>

int main() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    xcb_intern_atom_reply_t* clipboard = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
    if (clipboard == nullptr) return 1;
    const xcb_window_t window = xcb_generate_id(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(c, window, clipboard->atom, XCB_ATOM_STRING, XCB_ATOM_STRING, XCB_CURRENT_TIME);
    xcb_flush(c);
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const bool notified = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
        std::free(event);
        if (notified) break;
    }
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 1, window, XCB_ATOM_STRING, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
    if (reply != nullptr && write(1, xcb_get_property_value(reply), xcb_get_property_value_length(reply)) < 0) {
        return 1;
    }
    return 0;
}
