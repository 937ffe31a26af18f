// The clipboard on Wayland, read through a data-control protocol, which
// compositors offer to clients that have no window of their own: the
// standard ext-data-control-v1 where the compositor offers it, else the
// older wlr data-control.
//
// Opening connects and binds the data-control manager and a seat; a
// compositor that offers no data-control does not count as a clipboard.
// Reading creates the seat's data-control device, which hands over the
// current selection as an offer with its list of types, and receives the best
// text type through a pipe that the owner writes to. Nothing is ever shown,
// and only the regular clipboard is read: an offer made the primary
// selection is let go at once. Every wait is bounded by the limits in
// waits.h: libwayland itself never blocks, and the connection is made
// here, within its own limit.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/linux/any_clipboard.h"
#include "platform/linux/text_types.h"
#include "platform/linux/wayland/libwayland.h"
#include "platform/linux/wayland/pipe_text.h"
#include "platform/linux/wayland/transfer.h"
#include "platform/posix/file_descriptor.h"
#include "platform/posix/memory/c_heap.h"
#include "platform/posix/unix_socket.h"
#include "platform/posix/wait/waits.h"

// Generated from protocols/ at build time.
#include "ext-data-control-v1-client.h"
#include "wlr-data-control-client.h"

namespace clipdump::platform {

namespace {

// The owner's pipe, 512 KiB (8 times the usual 64 KiB), and the most that
// one Drain takes from it: all of it. An owner sleeps each time the pipe
// fills, and a bridge from X11 ends a text where it finds the pipe full;
// this size measured best against both (docs/performance.md, "The X11
// bridges").
constexpr std::size_t kPipeSize = 512 << 10;
constexpr std::size_t kMoveSize = kPipeSize;

// The two protocols carry the same requests and events, in the same order
// and with the same arguments, under other names. One reading path speaks
// either through the proxies' own calls, by opcode; only the interfaces of
// the objects it creates differ.
struct DataControl {
    const wl_interface* manager;
    const wl_interface* device;
};
constexpr DataControl kExtDataControl = {&ext_data_control_manager_v1_interface, &ext_data_control_device_v1_interface};
constexpr DataControl kWlrDataControl = {&zwlr_data_control_manager_v1_interface,
                                         &zwlr_data_control_device_v1_interface};

constexpr std::uint32_t kGetDataDevice = EXT_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE;
constexpr std::uint32_t kDestroyManager = EXT_DATA_CONTROL_MANAGER_V1_DESTROY;
constexpr std::uint32_t kDestroyDevice = EXT_DATA_CONTROL_DEVICE_V1_DESTROY;
constexpr std::uint32_t kReceive = EXT_DATA_CONTROL_OFFER_V1_RECEIVE;
constexpr std::uint32_t kDestroyOffer = EXT_DATA_CONTROL_OFFER_V1_DESTROY;
static_assert(kGetDataDevice == ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE &&
              kDestroyManager == ZWLR_DATA_CONTROL_MANAGER_V1_DESTROY &&
              kDestroyDevice == ZWLR_DATA_CONTROL_DEVICE_V1_DESTROY && kReceive == ZWLR_DATA_CONTROL_OFFER_V1_RECEIVE &&
              kDestroyOffer == ZWLR_DATA_CONTROL_OFFER_V1_DESTROY);

// The events, as either protocol's generated listeners lay them out. The
// primary selection comes only through ext, whose device knows it from its
// first version.
struct DeviceListener {
    void (*data_offer)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*finished)(void* data, wl_proxy* device);
    void (*primary_selection)(void* data, wl_proxy* device, wl_proxy* offer);
};
struct OfferListener {
    void (*offer)(void* data, wl_proxy* offer, const char* mime_type);
};

// The library's calls, once Open has loaded it: every object here is made
// after that.
const wayland::LibWayland& Wl() { return *wayland::LoadLibWayland(); }

template <class Listener>
void AddListener(wl_proxy* proxy, const Listener& listener, void* data) {
    Wl().proxy_add_listener(proxy, reinterpret_cast<void (**)(void)>(const_cast<Listener*>(&listener)), data);
}

// Owners of what the connection holds, each destroyed with its own
// request; a unique_ptr calls none for a null one.
template <std::uint32_t kDestroyOpcode>
struct DestroyRequest {
    void operator()(wl_proxy* proxy) const {
        Wl().proxy_marshal_flags(proxy, kDestroyOpcode, nullptr, Wl().proxy_get_version(proxy),
                                 WL_MARSHAL_FLAG_DESTROY);
    }
};
// The core objects that have no destroy request of their own.
struct DestroyProxy {
    void operator()(wl_proxy* proxy) const { Wl().proxy_destroy(proxy); }
};
// What is queued is sent before the connection goes: the destruction of all
// the rest.
struct Disconnect {
    void operator()(wl_display* display) const {
        Wl().display_flush(display);
        Wl().display_disconnect(display);
    }
};
struct DestroyOffer {
    void operator()(wl_proxy* offer) const;
};

using Display = std::unique_ptr<wl_display, Disconnect>;
using Registry = std::unique_ptr<wl_proxy, DestroyProxy>;
using Seat = std::unique_ptr<wl_proxy, DestroyProxy>;
using Callback = std::unique_ptr<wl_proxy, DestroyProxy>;
using Manager = std::unique_ptr<wl_proxy, DestroyRequest<kDestroyManager>>;
using Device = std::unique_ptr<wl_proxy, DestroyRequest<kDestroyDevice>>;
using Offer = std::unique_ptr<wl_proxy, DestroyOffer>;

// The best text type among an offer's types (see kWaylandTextTypes), as
// its owner spells it, which is how it must be asked for: an offer's user
// data, made with the offer and freed with it.
struct OfferedText {
    int rank = -1;  // none yet
    posix::CHeapPtr<char> type;
};

void OnOfferType(void* data, wl_proxy*, const char* mime_type) {
    auto* offered = static_cast<OfferedText*>(data);
    if (offered == nullptr) return;
    const int rank = BetterRank(kWaylandTextTypes, offered->rank, mime_type);
    if (rank == offered->rank) return;
    posix::CHeapPtr<char> type(strdup(mime_type));
    if (type == nullptr) return;
    offered->type = std::move(type);
    offered->rank = rank;
}

constexpr OfferListener kOfferListener = {OnOfferType};

void DestroyOffer::operator()(wl_proxy* offer) const {
    posix::CDelete(static_cast<OfferedText*>(Wl().proxy_get_user_data(offer)));
    DestroyRequest<kDestroyOffer>()(offer);
}

// libwayland reports protocol and connection errors on standard error; the
// tool reports only a clipboard it cannot open.
void Quiet(const char*, va_list) {}

// A compositor that never stops sending would otherwise hold a single read
// of libwayland 1.23 or later, and fill the run's memory.
constexpr std::size_t kMostReadAtOnce = 64 << 10;

// The descriptor that WAYLAND_SOCKET names, as a compositor's connection
// handed down by the parent; none unless it is a socket. A standard
// descriptor is never one: it stays the tool's own, open and untouched.
posix::FileDescriptor InheritedSocket(const char* value) {
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0' || fd <= STDERR_FILENO || fd > INT_MAX) return {};
    struct stat status{};
    if (fstat(static_cast<int>(fd), &status) != 0 || !S_ISSOCK(status.st_mode)) return {};
    fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return posix::FileDescriptor(static_cast<int>(fd));
}

// Connects to the compositor that the environment names, as libwayland
// would (WAYLAND_SOCKET; else WAYLAND_DISPLAY, by default wayland-0, under
// XDG_RUNTIME_DIR unless it is a path), but gives up at `deadline`:
// connect() to a compositor that accepts no one would wait for ever. The
// socket, or none.
posix::FileDescriptor ConnectToCompositor(posix::Deadline& deadline) {
    if (const char* inherited = std::getenv("WAYLAND_SOCKET")) return InheritedSocket(inherited);
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name == nullptr || *name == '\0') name = "wayland-0";
    const char* runtime_dir = name[0] == '/' ? "" : std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir == nullptr || (name[0] != '/' && runtime_dir[0] != '/')) return {};

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const char* separator = name[0] == '/' ? "" : "/";
    const std::size_t length = std::strlen(runtime_dir) + std::strlen(separator) + std::strlen(name);
    if (length >= sizeof address.sun_path) return {};
    std::strcat(std::strcat(std::strcpy(address.sun_path, runtime_dir), separator), name);

    return posix::ConnectUnixSocket(address, sizeof address, deadline);
}

}  // namespace

// Its members go in the reverse of their order here: the connection last.
struct WaylandClipboard {
    WaylandClipboard(const posix::Clock& time, TextLimit& limit, Display connection)
        : clock(time), display(std::move(connection)), text(kMoveSize, limit) {}

    // What every wait of the clipboard reads.
    const posix::Clock& clock;
    Display display;
    Registry registry;
    // The globals that the compositor offers, by their registry names; 0
    // for none.
    std::uint32_t seat_name = 0;
    std::uint32_t ext_name = 0;
    std::uint32_t wlr_name = 0;
    Seat seat;
    const DataControl* protocol = nullptr;
    Manager manager;
    Device device;
    // The latest offer introduced but not yet made a selection, and the
    // clipboard's: only these two are alive at any time.
    Offer introduced;
    Offer selection;
    bool device_finished = false;
    wayland::PipeText text;
    // The read end of the pipe that the selection's owner was handed, from
    // the request to the end of the read.
    posix::FileDescriptor asked;

    // The link that wayland/transfer.h reads the pipe and the compositor
    // through.
    Callback Sync(bool& done);
    bool Flush(posix::Deadline& deadline);
    wayland::Ready Await(bool with_pipe, posix::Deadline& deadline) { return Poll(with_pipe, &deadline); }
    wayland::Ready Look(bool with_pipe) { return Poll(with_pipe, nullptr); }
    bool DispatchReady();
    wayland::PipeText::Progress Take(std::size_t* moved) { return text.Drain(asked.get(), moved); }
    wayland::PipeText::Progress Drop(std::size_t* moved);
    bool Staged() const { return text.Staged(); }

    wayland::Ready Poll(bool with_pipe, posix::Deadline* deadline);
    bool Receive(const char* mime_type);
    bool AskForText();
    BlockView ReadText();
    bool DropText();
};

namespace {

// Notes the first seat and each manager; which manager to bind is decided
// once all of them are known.
void OnGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t) {
    auto& clipboard = *static_cast<WaylandClipboard*>(data);
    std::uint32_t* noted = nullptr;
    if (std::strcmp(interface, wl_seat_interface.name) == 0) noted = &clipboard.seat_name;
    if (std::strcmp(interface, kExtDataControl.manager->name) == 0) noted = &clipboard.ext_name;
    if (std::strcmp(interface, kWlrDataControl.manager->name) == 0) noted = &clipboard.wlr_name;
    if (noted != nullptr && *noted == 0) *noted = name;
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnDataOffer(void* data, wl_proxy*, wl_proxy* offer) {
    auto& clipboard = *static_cast<WaylandClipboard*>(data);
    clipboard.introduced.reset(offer);
    // Without it, the offer counts as one of no text.
    AddListener(offer, kOfferListener, posix::CNew<OfferedText>());
}

void OnSelection(void* data, wl_proxy*, wl_proxy* offer) {
    auto& clipboard = *static_cast<WaylandClipboard*>(data);
    if (clipboard.introduced.get() == offer) (void)clipboard.introduced.release();  // now the selection's
    if (clipboard.selection.get() != offer) clipboard.selection.reset(offer);
}

void OnFinished(void* data, wl_proxy*) { static_cast<WaylandClipboard*>(data)->device_finished = true; }

void OnPrimarySelection(void* data, wl_proxy*, wl_proxy* offer) {
    auto& clipboard = *static_cast<WaylandClipboard*>(data);
    if (offer != nullptr && offer == clipboard.introduced.get()) clipboard.introduced.reset();
}

constexpr DeviceListener kDeviceListener = {OnDataOffer, OnSelection, OnFinished, OnPrimarySelection};

void OnSyncDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }

constexpr wl_callback_listener kSyncListener = {OnSyncDone};

}  // namespace

Callback WaylandClipboard::Sync(bool& done) {
    Callback callback(Wl().Sync(display.get()));
    if (callback != nullptr) AddListener(callback.get(), kSyncListener, &done);
    return callback;
}

// The compositor's socket, and the pipe where one is asked for and wanted.
wayland::Ready WaylandClipboard::Poll(bool with_pipe, posix::Deadline* deadline) {
    pollfd ready[2] = {{Wl().display_get_fd(display.get()), POLLIN, 0}, {asked.get(), POLLIN, 0}};
    const nfds_t count = with_pipe && asked ? 2 : 1;
    const int polled = deadline != nullptr ? posix::PollUntil(ready, count, *deadline) : poll(ready, count, 0);
    if (polled < 0) return {.failed = true};
    return {.compositor = ready[0].revents != 0, .pipe = count == 2 && ready[1].revents != 0};
}

// Sends all that is queued, waiting for room where the compositor's socket
// is full (EAGAIN) for as long as `deadline` allows. False when the
// connection fails, or the room does not come in time.
bool WaylandClipboard::Flush(posix::Deadline& deadline) {
    while (Wl().display_flush(display.get()) < 0) {
        if (errno != EAGAIN) return false;
        pollfd writable{Wl().display_get_fd(display.get()), POLLOUT, 0};
        if (posix::PollUntil(&writable, 1, deadline) <= 0) return false;
    }
    return true;
}

// Reads the events that the connection has ready and handles them. False
// when the connection has failed.
bool WaylandClipboard::DispatchReady() {
    while (Wl().display_prepare_read(display.get()) != 0) {
        if (Wl().display_dispatch_pending(display.get()) < 0) return false;
    }
    if (Wl().display_read_events(display.get()) < 0) return false;
    return Wl().display_dispatch_pending(display.get()) >= 0;
}

// Asks the selection's owner for its data as `mime_type`, through a pipe
// whose read end is kept in `asked`.
bool WaylandClipboard::Receive(const char* mime_type) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    asked = posix::FileDescriptor(ends[0]);
    const posix::FileDescriptor write_end(ends[1]);
    // Only a request: a smaller pipe serves, if more slowly and more easily
    // cut short by a bridge.
    wayland::RequestPipeSize(asked.get(), kPipeSize);
    Wl().proxy_marshal_flags(selection.get(), kReceive, nullptr, Wl().proxy_get_version(selection.get()), 0, mime_type,
                             write_end.get());
    // The compositor hands the owner a copy: ours goes here, or the pipe
    // would never reach its end.
    posix::ServerWait sending(clock);
    return Flush(sending.deadline());
}

Opened<WaylandClipboard> OpenWayland(TextLimit& limit) {
    // One wait from connect() to the answer of the first round trip: a
    // compositor that takes its time to accept has that much less to answer.
    posix::ServerWait reaching(posix::kMonotonicClock);
    posix::FileDescriptor fd = ConnectToCompositor(reaching.deadline());
    if (!fd) return nullptr;
    const wayland::LibWayland* library = wayland::LoadLibWayland();
    if (library == nullptr) return nullptr;
    library->log_set_handler_client(Quiet);
    Display display(library->display_connect_to_fd(fd.release()));  // closes it on failure
    if (display == nullptr) return nullptr;
    if (library->display_set_max_buffer_size != nullptr) {
        library->display_set_max_buffer_size(display.get(), kMostReadAtOnce);
    }
    Opened<WaylandClipboard> clipboard(
        posix::CNew<WaylandClipboard>(posix::kMonotonicClock, limit, std::move(display)));
    if (clipboard == nullptr) return nullptr;
    clipboard->registry.reset(library->GetRegistry(clipboard->display.get()));
    bool done = false;
    if (clipboard->registry != nullptr) {
        AddListener(clipboard->registry.get(), kRegistryListener, clipboard.get());
        const Callback answer = clipboard->Sync(done);
        if (answer != nullptr) wayland::Dispatch(*clipboard, reaching, done);
    }
    // ext where it is offered, as the standard; wlr where it is the only one.
    const std::uint32_t manager_name = clipboard->ext_name != 0 ? clipboard->ext_name : clipboard->wlr_name;
    if (manager_name == 0 || clipboard->seat_name == 0) return nullptr;
    clipboard->protocol = clipboard->ext_name != 0 ? &kExtDataControl : &kWlrDataControl;
    clipboard->manager.reset(library->Bind(clipboard->registry.get(), manager_name, clipboard->protocol->manager, 1));
    clipboard->seat.reset(library->Bind(clipboard->registry.get(), clipboard->seat_name, &wl_seat_interface, 1));
    // A proxy that libwayland could not make is a compositor not reached.
    if (clipboard->manager == nullptr || clipboard->seat == nullptr) return nullptr;
    return clipboard;
}

bool WaylandClipboard::AskForText() {
    device.reset(Wl().proxy_marshal_flags(manager.get(), kGetDataDevice, protocol->device,
                                          Wl().proxy_get_version(manager.get()), 0, nullptr, seat.get()));
    if (device == nullptr) return false;
    AddListener(device.get(), kDeviceListener, this);
    // The compositor sends the current selection right after the device is
    // made: one round trip brings it all.
    if (!wayland::Roundtrip(*this, clock) || device_finished || selection == nullptr) return false;
    const auto* offered = static_cast<const OfferedText*>(Wl().proxy_get_user_data(selection.get()));
    return offered != nullptr && offered->type != nullptr && Receive(offered->type.get());
}

BlockView WaylandClipboard::ReadText() {
    if (!asked) return {};
    const bool whole = wayland::ReadPipe(*this, clock, true);
    asked = {};
    return whole ? text.view() : BlockView{};
}

// As ReadText, under the same waits, but nothing is kept.
bool WaylandClipboard::DropText() {
    if (!asked) return false;
    const bool ended = wayland::ReadPipe(*this, clock, false);
    asked = {};
    return ended;
}

wayland::PipeText::Progress WaylandClipboard::Drop(std::size_t* moved) {
    char scrap[64 << 10];
    *moved = 0;
    const ssize_t length = read(asked.get(), scrap, sizeof scrap);
    if (length == 0) return wayland::PipeText::Progress::kDone;
    if (length > 0) *moved = static_cast<std::size_t>(length);
    return length > 0 || errno == EINTR || errno == EAGAIN ? wayland::PipeText::Progress::kMore
                                                           : wayland::PipeText::Progress::kFailed;
}

bool AskForText(WaylandClipboard& clipboard) { return clipboard.AskForText(); }

bool DropText(WaylandClipboard& clipboard) { return clipboard.DropText(); }

bool CompositorAnswers(WaylandClipboard& clipboard) {
    return wayland::Roundtrip(clipboard, clipboard.clock, static_cast<bool>(clipboard.asked));
}

int CompositorSocket(const WaylandClipboard& clipboard) { return Wl().display_get_fd(clipboard.display.get()); }

int AskedPipe(const WaylandClipboard& clipboard) { return clipboard.asked.get(); }

BlockView ReadText(WaylandClipboard& clipboard) { return clipboard.ReadText(); }

posix::TextCopy Copy(WaylandClipboard& clipboard, std::uint32_t size) { return clipboard.text.Copy(size); }

void CloseClipboard::operator()(WaylandClipboard* clipboard) const { posix::CDelete(clipboard); }

}  // namespace clipdump::platform
