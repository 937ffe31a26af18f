#include "platform/linux/x11/connection.h"

#include <X11/Xauth.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/posix/file_descriptor.h"
#include "platform/posix/unix_socket.h"
#include "platform/posix/wait/watchdog.h"

namespace clipdump::platform::x11 {

namespace {

// GetProperty's length, in 32-bit units, of one piece of a value.
constexpr std::uint32_t kPieceUnits = X11Connection::kPieceBytes / 4;

}  // namespace

// The server destroys the window with the connection: closing sends nothing,
// so that a server that has stopped reading cannot hold it up.
X11Connection::~X11Connection() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
}

namespace {

// The socket of display `number` on this machine: the abstract one that
// the X server listens on beside its file, which libxcb tries first, and
// then the file.
posix::FileDescriptor ConnectLocalDisplay(int number, posix::Deadline& deadline) {
    char path[64];
    const int length = std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", number);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, path, static_cast<std::size_t>(length));
    const auto abstract_length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    posix::FileDescriptor fd = posix::ConnectUnixSocket(address, abstract_length, deadline);
    if (fd || (errno != ENOENT && errno != ECONNREFUSED)) return fd;
    std::memcpy(address.sun_path, path, static_cast<std::size_t>(length) + 1);
    return posix::ConnectUnixSocket(address, sizeof address, deadline);
}

// The authorization that the user's Xauthority file holds for display
// `number` on this machine, as libxcb looks it up for a local socket: an
// MIT-MAGIC-COOKIE-1, the one kind that servers are given today. Null for
// none, when the display takes clients without one.
Xauth* LocalAuthorization(int number) {
    char host[256];
    if (gethostname(host, sizeof host) != 0) return nullptr;
    host[sizeof host - 1] = '\0';
    char display[16];
    const int display_length = std::snprintf(display, sizeof display, "%d", number);
    char kind[] = "MIT-MAGIC-COOKIE-1";
    char* kinds[] = {kind};
    int kind_lengths[] = {static_cast<int>(sizeof kind - 1)};
    return XauGetBestAuthByAddr(FamilyLocal, static_cast<unsigned short>(std::strlen(host)), host,
                                static_cast<unsigned short>(display_length), display, 1, kinds, kind_lengths);
}

}  // namespace

bool X11Connection::Connect(posix::Deadline& deadline) {
    char* host = nullptr;
    int number = 0;
    if (xcb_parse_display(nullptr, &host, &number, &screen_number_) == 0) return false;
    const posix::CHeapPtr<char> parsed_host(host);
    if (*host != '\0' && std::strcmp(host, "unix") != 0) {
        connection_ = xcb_connect(nullptr, &screen_number_);
        return xcb_connection_has_error(connection_) == 0;
    }
    posix::FileDescriptor fd = ConnectLocalDisplay(number, deadline);
    if (!fd) return false;
    posix::Watchdog::ShutsDown(fd.get());
    Xauth* const found = LocalAuthorization(number);
    xcb_auth_info_t authorization{};
    if (found != nullptr) {
        authorization = {found->name_length, found->name, found->data_length, found->data};
    }
    // libxcb owns the socket from here on, and closes it should it fail.
    connection_ = xcb_connect_to_fd(fd.release(), found != nullptr ? &authorization : nullptr);
    if (found != nullptr) XauDisposeAuth(found);
    local_display_ = number;
    return xcb_connection_has_error(connection_) == 0;
}

// The window is InputOnly and never mapped, so nothing ever shows on
// screen, and it listens only for changes to its own properties.
bool X11Connection::Prepare(posix::Deadline& deadline) {
    const bool interned = AskAll<xcb_intern_atom_reply_t>(
        kAtomCount,
        [&](std::size_t i) {
            const char* name = AtomName(static_cast<int>(i));
            return xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name).sequence;
        },
        [&](std::size_t i, const xcb_intern_atom_reply_t& reply) { atoms_[i] = reply.atom; }, deadline);
    if (!interned) return false;

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number_ && screens.rem != 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return false;

    window_ = xcb_generate_id(connection_);
    const std::uint32_t event_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &event_mask);
    return true;
}

bool X11Connection::ClipboardHeldByAClient(posix::Deadline& deadline) {
    char manager[16] = "WM_S";
    const char* const end = std::to_chars(manager + 4, manager + sizeof manager, screen_number_).ptr;
    const auto manager_length = static_cast<std::uint16_t>(end - manager);
    // Atoms that do not exist yet name a selection that nobody ever held.
    const struct {
        const char* name;
        std::uint16_t length;
    } kSelections[] = {{"CLIPBOARD", 9}, {manager, manager_length}};
    xcb_atom_t selections[2];
    const bool interned = AskAll<xcb_intern_atom_reply_t>(
        2,
        [&](std::size_t i) {
            return xcb_intern_atom(connection_, 1, kSelections[i].length, kSelections[i].name).sequence;
        },
        [&](std::size_t i, const xcb_intern_atom_reply_t& reply) { selections[i] = reply.atom; }, deadline);
    if (!interned || selections[0] == XCB_ATOM_NONE) return false;
    xcb_window_t owners[2] = {XCB_NONE, XCB_NONE};
    const bool asked = AskAll<xcb_get_selection_owner_reply_t>(
        selections[1] != XCB_ATOM_NONE ? 2 : 1,
        [&](std::size_t i) { return xcb_get_selection_owner(connection_, selections[i]).sequence; },
        [&](std::size_t i, const xcb_get_selection_owner_reply_t& reply) { owners[i] = reply.owner; }, deadline);
    if (!asked) return false;
    // A resource's id carries its client in the bits above the mask.
    const std::uint32_t client = ~xcb_get_setup(connection_)->resource_id_mask;
    return owners[0] != XCB_NONE && (owners[1] == XCB_NONE || (owners[0] & client) != (owners[1] & client));
}

namespace {

std::string_view NameOf(const xcb_get_atom_name_reply_t& reply) {
    return {xcb_get_atom_name_name(&reply), static_cast<std::size_t>(xcb_get_atom_name_name_length(&reply))};
}

}  // namespace

// Owners label text with any of several names, some of them free-form
// ("text/plain;charset=..."), so a type that is not interned is told by its
// name, looked up once.
void X11Connection::LearnType(xcb_atom_t type, posix::Deadline& deadline) {
    if (type == XCB_ATOM_NONE || type == atom(Atom::kIncr) || IsTextType(type) || Learnt(type) != nullptr) return;
    const xcb_get_atom_name_cookie_t cookie = xcb_get_atom_name(connection_, type);
    const auto reply = WaitForReply<xcb_get_atom_name_reply_t>(cookie.sequence, deadline);
    if (reply == nullptr) return;
    Keep(type, NameOf(*reply), false);
}

const X11Connection::LearntAtom* X11Connection::Learnt(xcb_atom_t atom) const {
    for (int i = 0; i < learnt_count_; ++i) {
        if (learnt_[i].atom == atom) return &learnt_[i];
    }
    return nullptr;
}

void X11Connection::Keep(xcb_atom_t atom, std::string_view name, bool only_text) {
    const bool text = IsTextTypeName(name);
    if ((only_text && !text) || learnt_count_ == kMostLearnt || Learnt(atom) != nullptr) return;
    learnt_[learnt_count_++] = {atom, text, RankOf(kX11TextTargets, name)};
}

// Every distinct listed atom that is not known yet has its name looked up
// once, in batches, each sent before any of its answers is waited for: an
// owner may list its one text type after dozens of others, or list one
// atom a million times. Only the text types are kept; a list that takes
// longer than the deadline to look up is known as far as it got.
void X11Connection::LearnTargetNames(std::span<const char> listed, posix::Deadline& deadline) {
    const std::size_t listed_count = listed.size() / sizeof(xcb_atom_t);
    const posix::CHeapPtr<xcb_atom_t> unknown(
        static_cast<xcb_atom_t*>(std::malloc(listed_count * sizeof(xcb_atom_t) + 1)));
    if (unknown == nullptr) return;
    std::size_t count = 0;
    for (std::size_t at = 0; at < listed_count; ++at) {
        xcb_atom_t atom;
        std::memcpy(&atom, listed.data() + at * sizeof atom, sizeof atom);
        if (atom != XCB_ATOM_NONE && TextTargetRank(atom) < 0 && Learnt(atom) == nullptr) unknown.get()[count++] = atom;
    }
    std::sort(unknown.get(), unknown.get() + count);
    count = static_cast<std::size_t>(std::unique(unknown.get(), unknown.get() + count) - unknown.get());
    AskAll<xcb_get_atom_name_reply_t>(
        count, [&](std::size_t i) { return xcb_get_atom_name(connection_, unknown.get()[i]).sequence; },
        [&](std::size_t i, const xcb_get_atom_name_reply_t& reply) { Keep(unknown.get()[i], NameOf(reply), true); },
        deadline);
}

int X11Connection::TextTargetRank(xcb_atom_t atom) const {
    const std::span<const xcb_atom_t> interned = text_targets();
    for (std::size_t place = 0; place < interned.size(); ++place) {
        if (atom == interned[place]) return static_cast<int>(place);
    }
    const LearntAtom* learnt = Learnt(atom);
    return learnt != nullptr ? learnt->rank : -1;
}

bool X11Connection::IsTextType(xcb_atom_t type) const {
    if (type == XCB_ATOM_STRING) return true;
    for (const xcb_atom_t target : text_targets()) {
        if (type == target) return true;
    }
    const LearntAtom* learnt = Learnt(type);
    return learnt != nullptr && learnt->text;
}

bool X11Connection::ConvertSelection(xcb_atom_t target) {
    xcb_convert_selection(connection_, window_, atom(Atom::kClipboard), target, atom(Atom::kTransferProperty),
                          XCB_CURRENT_TIME);
    return xcb_flush(connection_) > 0;
}

// The server deletes the property with the request that reads it to its
// end.
posix::CHeapPtr<xcb_get_property_reply_t> X11Connection::TakeProperty(std::uint32_t offset, posix::Deadline& deadline) {
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection_, 1, window_, atom(Atom::kTransferProperty),
                                                              XCB_GET_PROPERTY_TYPE_ANY, offset, kPieceUnits);
    return WaitForReply<xcb_get_property_reply_t>(cookie.sequence, deadline);
}

void* X11Connection::WaitForAnyReply(unsigned int sequence, posix::Deadline& deadline) {
    if (xcb_flush(connection_) <= 0) return nullptr;
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection_, sequence, &reply, &error) != 0) {
            const posix::CHeapPtr<xcb_generic_error_t> dropped(error);
            return reply;
        }
        if (!WaitReadable(deadline)) return nullptr;
    }
}

// False once the deadline has passed or the socket fails.
bool X11Connection::WaitReadable(posix::Deadline& deadline) {
    pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
    return posix::PollUntil(&readable, 1, deadline) > 0;
}

}  // namespace clipdump::platform::x11
