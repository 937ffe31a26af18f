// A CLIPBOARD owner for the end-to-end tests, for what a real owner such as
// xclip cannot be made to do.
//
//   clipdump_test_owner MODE FILE [CHUNK]
//
// Takes the CLIPBOARD selection with the exact bytes of FILE, prints "ready"
// once it owns it, and serves requests until it loses the selection or is
// killed. MODE:
//   text        UTF8_STRING and STRING, in one piece
//   text-log    as text, and prints "asked NAME" for each request
//   string      STRING only, the one text target listed; UTF8_STRING is
//               refused
//   only=NAME   NAME only, the one target listed besides TARGETS
//   after=N,NAME  NAME only as text, listed after N targets of no text
//   repeat=N,NAME  NAME only as text, listed after one target of no text
//               listed N times
//   label=NAME  UTF8_STRING and STRING, answered with a property of type NAME
//   no-targets  UTF8_STRING and STRING; TARGETS is refused
//   refuse=NAME STRING and TEXT listed, and NAME among them refused
//   not-text=NAME  STRING and TEXT listed, and NAME among them answered
//               with 32-bit INTEGER data
//   slow=MS     as text, but a text request is answered only after MS ms
//   replace     as text, and then, until the requestor deletes the value
//               (for 2 s at most), replaces it again and again with FILE's
//               bytes in reverse order and with FILE's own, each of the
//               same size and type
//   targets-only  answers TARGETS at once, and no text request ever
//   incr        INCR in chunks of CHUNK bytes, with a true size hint
//   incr-liar   INCR in chunks of CHUNK bytes, claiming nearly 4 GiB
//   incr-stall  INCR that sends the first chunk and then nothing more
//   incr-die    INCR that sends the first chunk and then exits
//   incr-forged INCR that, before its first chunk, sends the requestor a
//               forged notice of a new value that is not there
//   incr-pace=MS  INCR that sends each chunk MS ms after it is asked for
//   incr-burst=MS  INCR that sends its first chunk at once, then a byte at
//               a time, each MS ms after it is asked for
//   incr-append INCR that writes two chunks for each one taken, the second
//               appended to the first, as owners that do not wait for each
//               to be taken do: the requestor gets two notices for one
//               value. Both are written under a server grab, so that the
//               requestor never reads between them (were it to, the next
//               chunk would replace the appended one unread)
//   incr-self-delete  INCR that deletes its second chunk itself, unread,
//               and sends the third a second later, unless the requestor
//               has gone by then: one that did not see what the deletion
//               was gets a text with a hole in it
//   silent      never answers
//   wm          as text, and holds WM_S0 too, as the window manager does:
//               on XWayland that is the compositor, whose bridge holds the
//               clipboard for a Wayland owner
//   refuse      refuses every request
//   not-text    answers with 32-bit INTEGER data
//   grab        takes no selection: grabs the server and holds the grab
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_files.h"

namespace {

// Waits until `window` is destroyed, for `timeout_ms` at most, dropping
// every other event meanwhile. Whether it was.
bool WaitForDestroy(xcb_connection_t* c, xcb_window_t window, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const bool destroyed = (event->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
                                   reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window;
            std::free(event);
            if (destroyed) return true;
        }
        usleep(10000);
    }
    return false;
}

struct Transfer {
    bool active = false;
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    std::size_t offset = 0;
    int chunks_sent = 0;
};

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

void Notify(xcb_connection_t* c, const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
}

// Replaces the value that `request` was answered with, alternately with
// `text` reversed and `text`, until the requestor deletes it, or for 2 s.
void Replace(xcb_connection_t* c, const xcb_selection_request_event_t& request, const std::string& text) {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &mask);
    const std::string reversed(text.rbegin(), text.rend());
    for (int round = 0; round < 2000; ++round) {
        const std::string& value = round % 2 == 0 ? reversed : text;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, request.target, 8,
                            static_cast<std::uint32_t>(value.size()), value.data());
        xcb_flush(c);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const auto& notify = *reinterpret_cast<xcb_property_notify_event_t*>(event);
            const bool deleted = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                                 notify.window == request.requestor && notify.atom == request.property &&
                                 notify.state == XCB_PROPERTY_DELETE;
            std::free(event);
            if (deleted) return;
        }
        if (xcb_connection_has_error(c)) return;
        usleep(1000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MODE FILE [CHUNK]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string text = clipdump::testing::ReadFile(argv[2]);
    const std::size_t chunk = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4096;

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    const xcb_atom_t clipboard = Intern(c, "CLIPBOARD");
    const xcb_atom_t utf8 = Intern(c, "UTF8_STRING");
    const xcb_atom_t targets = Intern(c, "TARGETS");
    const xcb_atom_t incr = Intern(c, "INCR");

    // What is offered, and the type each answer is labelled with (none: the
    // target asked for).
    const std::string name = mode.substr(mode.find('=') + 1);
    const std::string kind = mode.substr(0, mode.find('='));
    std::vector<xcb_atom_t> offered = {XCB_ATOM_STRING, utf8};
    if (kind == "string") offered = {XCB_ATOM_STRING};
    if (kind == "only") offered = {Intern(c, name.c_str())};
    if (kind == "after") {
        offered.clear();
        for (int i = std::atoi(name.c_str()); i > 0; --i) {
            offered.push_back(Intern(c, ("application/x-clipdump-other-" + std::to_string(i)).c_str()));
        }
        offered.push_back(Intern(c, name.substr(name.find(',') + 1).c_str()));
    }
    if (kind == "repeat") {
        offered.assign(std::strtoul(name.c_str(), nullptr, 10), Intern(c, "application/x-clipdump-other"));
        offered.push_back(Intern(c, name.substr(name.find(',') + 1).c_str()));
    }
    const bool named = mode.find('=') != std::string::npos;
    if ((kind == "refuse" || kind == "not-text") && named) offered = {XCB_ATOM_STRING, Intern(c, "TEXT")};
    const xcb_atom_t refused = kind == "refuse" && named ? Intern(c, name.c_str()) : XCB_NONE;
    const xcb_atom_t not_text = kind == "not-text" && named ? Intern(c, name.c_str()) : XCB_NONE;
    const xcb_atom_t label = kind == "label" ? Intern(c, name.c_str()) : XCB_NONE;
    const int delay_ms = kind == "slow" ? std::atoi(name.c_str()) : 0;
    const int pace_ms = kind == "incr-pace" || kind == "incr-burst" ? std::atoi(name.c_str()) : 0;

    if (mode == "grab") {
        xcb_grab_server(c);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::printf("ready\n");
        std::fflush(stdout);
        pause();
        return 0;
    }

    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    if (mode == "wm") xcb_set_selection_owner(c, window, Intern(c, "WM_S0"), XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    if (owner == nullptr || owner->owner != window) return 1;
    std::free(owner);
    std::printf("ready\n");
    std::fflush(stdout);

    Transfer transfer;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        const int type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR) return 0;
        if (type == XCB_SELECTION_REQUEST && mode != "silent") {
            const auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
            if (mode == "text-log") {
                xcb_get_atom_name_reply_t* name_reply =
                    xcb_get_atom_name_reply(c, xcb_get_atom_name(c, request.target), nullptr);
                if (name_reply != nullptr) {
                    std::printf("asked %.*s\n", xcb_get_atom_name_name_length(name_reply),
                                xcb_get_atom_name_name(name_reply));
                    std::fflush(stdout);
                    std::free(name_reply);
                }
            }
            const bool wanted = std::find(offered.begin(), offered.end(), request.target) != offered.end();
            const bool silent = mode == "targets-only" && request.target != targets;
            if (silent) {
                // Holds the request for ever.
            } else if (mode == "refuse" || request.target == refused ||
                       (request.target == targets ? mode == "no-targets" : !wanted)) {
                Notify(c, request, XCB_NONE);
            } else if (request.target == targets) {
                std::vector<xcb_atom_t> list = offered;
                list.insert(list.begin(), targets);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32,
                                    static_cast<std::uint32_t>(list.size()), list.data());
                Notify(c, request, request.property);
            } else if (mode == "not-text" || request.target == not_text) {
                const std::uint32_t numbers[] = {1, 2, 3};
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_INTEGER, 32,
                                    3, numbers);
                Notify(c, request, request.property);
            } else if (mode.rfind("incr", 0) == 0) {
                const std::uint32_t hint =
                    mode == "incr-liar" ? UINT32_MAX - 16 : static_cast<std::uint32_t>(text.size());
                const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(c, request.requestor, XCB_CW_EVENT_MASK, &mask);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incr, 32, 1, &hint);
                transfer = {true, request.requestor, request.property, request.target, 0, 0};
                Notify(c, request, request.property);
            } else {
                // An owner that makes its text ready before it answers.
                if (delay_ms != 0) usleep(static_cast<useconds_t>(delay_ms) * 1000);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                    label != XCB_NONE ? label : request.target, 8,
                                    static_cast<std::uint32_t>(text.size()), text.data());
                Notify(c, request, request.property);
                if (mode == "replace") Replace(c, request, text);
            }
        } else if (type == XCB_PROPERTY_NOTIFY && transfer.active) {
            // The requestor deleted the last value: it wants the next chunk.
            const auto& notify = *reinterpret_cast<xcb_property_notify_event_t*>(event);
            const bool taken = notify.window == transfer.requestor && notify.atom == transfer.property &&
                               notify.state == XCB_PROPERTY_DELETE;
            if (taken && mode == "incr-die" && transfer.chunks_sent == 1) return 0;
            if (taken && mode == "incr-forged" && transfer.chunks_sent == 0) {
                xcb_property_notify_event_t forged{};
                forged.response_type = XCB_PROPERTY_NOTIFY;
                forged.window = transfer.requestor;
                forged.atom = transfer.property;
                forged.state = XCB_PROPERTY_NEW_VALUE;
                xcb_send_event(c, 0, transfer.requestor, XCB_EVENT_MASK_PROPERTY_CHANGE,
                               reinterpret_cast<const char*>(&forged));
                xcb_flush(c);
                usleep(200000);  // long enough for the requestor to act on it
            }
            const bool burst = kind == "incr-burst" && transfer.chunks_sent == 0;
            if (taken && pace_ms != 0 && !burst) usleep(static_cast<useconds_t>(pace_ms) * 1000);
            const bool append = mode == "incr-append" && transfer.offset != text.size();
            const bool self_delete = mode == "incr-self-delete" && transfer.chunks_sent == 1;
            const int pieces = append || self_delete ? 2 : 1;
            if (taken && append) xcb_grab_server(c);
            for (int piece = 0; piece < pieces && taken && !(mode == "incr-stall" && transfer.chunks_sent == 1);
                 ++piece) {
                const std::size_t most = kind == "incr-burst" && !burst ? 1 : chunk;
                const std::size_t n = std::min(most, text.size() - transfer.offset);
                if (n == 0 && piece != 0) break;  // the end goes alone, once this much has been taken
                xcb_change_property(c, piece != 0 ? XCB_PROP_MODE_APPEND : XCB_PROP_MODE_REPLACE, transfer.requestor,
                                    transfer.property, transfer.type, 8, static_cast<std::uint32_t>(n),
                                    text.data() + transfer.offset);
                transfer.offset += n;
                ++transfer.chunks_sent;
                transfer.active = n != 0;  // the empty chunk ends it
                if (self_delete && piece == 0) {
                    xcb_delete_property(c, transfer.requestor, transfer.property);
                    // The next chunk, written at once, could take this one's
                    // place before the requestor saw it go: no reader could
                    // tell. Time for it to act on the deletion, well within
                    // its 3 s wait for the next chunk; then the next chunk.
                    xcb_flush(c);
                    if (WaitForDestroy(c, transfer.requestor, 1000)) transfer.active = false;
                    if (!transfer.active) break;
                }
            }
            if (taken && append) xcb_ungrab_server(c);
        }
        std::free(event);
        xcb_flush(c);
    }
    return 0;
}
