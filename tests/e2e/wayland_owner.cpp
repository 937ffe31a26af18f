// A Wayland clipboard owner for the end-to-end tests, for what wl-copy
// cannot be made to do. It sets the selection through data-control: wlr's,
// or ext's with CLIPDUMP_OWNER_PROTOCOL=ext.
//
//   clipdump_wayland_owner MODE FILE [TYPE...]
//
// Offers the exact bytes of FILE under each TYPE (by default
// text/plain;charset=utf-8), prints "ready" once the selection is its own,
// and serves requests until the selection is taken over or it is killed.
// A request for a type it does not offer, as spelled, has its pipe closed
// at once. MODE, what it does with each other request's pipe:
//   text     writes the bytes and closes it
//   close    closes it at once, writing nothing
//   silent   keeps it open and never writes
//   stall    writes the first half and keeps it open
//   slow=MS  writes the bytes MS ms after the request, and closes it
//   drip=MS,N[,FIRST]  writes N bytes at a time, MS ms apart (FIRST bytes
//            the first time), and closes it at the end
//   bridge=N as the X11 bridges of KWin and sway write an X11 owner's text:
//            the pipe made non-blocking, N bytes at a time, each piece
//            written at once, the rest of a piece once the pipe has room,
//            and the pipe closed, as if the text had ended, where a piece
//            finds it full
//   cut=N    writes the first N bytes in one piece and closes the pipe, as
//            a bridge does where its reader has fallen behind by a pipe
//            full: with N the reader's pipe, it is the last piece the
//            reader gets
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_files.h"
#include "ext-data-control-v1-client.h"
#include "wlr-data-control-client.h"

namespace {

// The protocol spoken: the two have the same messages, by opcode.
struct Protocol {
    const wl_interface* manager;
    const wl_interface* source;
    const wl_interface* device;
};
const Protocol kExt = {&ext_data_control_manager_v1_interface, &ext_data_control_source_v1_interface,
                       &ext_data_control_device_v1_interface};
const Protocol kWlr = {&zwlr_data_control_manager_v1_interface, &zwlr_data_control_source_v1_interface,
                       &zwlr_data_control_device_v1_interface};

struct SourceListener {
    void (*send)(void*, wl_proxy*, const char*, std::int32_t);
    void (*cancelled)(void*, wl_proxy*);
};

struct Owner {
    const Protocol* protocol = &kWlr;
    std::string mode;
    std::string text;
    std::vector<std::string> types;
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
    bool cancelled = false;
};

void WriteAll(int fd, const char* data, std::size_t size) {
    while (size != 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The bridges' way: true when the whole text went in.
bool WriteAsBridge(int fd, const std::string& text, std::size_t piece) {
    fcntl(fd, F_SETFL, O_NONBLOCK);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(at + piece, text.size());
        ssize_t n = write(fd, text.data() + at, end - at);
        if (n <= 0) return false;
        for (at += static_cast<std::size_t>(n); at < end; at += static_cast<std::size_t>(n)) {
            pollfd room{fd, POLLOUT, 0};
            if (poll(&room, 1, -1) != 1 || (n = write(fd, text.data() + at, end - at)) <= 0) return false;
        }
    }
    return true;
}

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto& owner = *static_cast<Owner*>(data);
    if (std::strcmp(interface, owner.protocol->manager->name) == 0) {
        owner.manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, owner.protocol->manager, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && owner.seat == nullptr) {
        owner.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnSend(void* data, wl_proxy*, const char* type, int32_t fd) {
    const auto& owner = *static_cast<Owner*>(data);
    const std::string& mode = owner.mode;
    if (std::find(owner.types.begin(), owner.types.end(), type) == owner.types.end()) {
        close(fd);
        return;
    }
    if (mode.rfind("slow=", 0) == 0) usleep(static_cast<useconds_t>(std::atoi(mode.c_str() + 5)) * 1000);
    if (mode == "silent") return;  // the descriptor stays open for ever
    if (mode.rfind("drip=", 0) == 0) {
        const int pause_ms = std::atoi(mode.c_str() + 5);
        char* rest = nullptr;
        const std::size_t piece = std::strtoul(mode.c_str() + mode.find(',') + 1, &rest, 10);
        const std::size_t first = *rest == ',' ? std::strtoul(rest + 1, nullptr, 10) : piece;
        for (std::size_t at = 0; at < owner.text.size();) {
            if (at != 0) usleep(static_cast<useconds_t>(pause_ms) * 1000);
            const std::size_t count = std::min(at == 0 ? first : piece, owner.text.size() - at);
            WriteAll(fd, owner.text.data() + at, count);
            at += count;
        }
        close(fd);
        return;
    }
    if (mode.rfind("bridge=", 0) == 0) {
        const std::size_t piece = std::strtoul(mode.c_str() + 7, nullptr, 10);
        if (!WriteAsBridge(fd, owner.text, piece)) std::fprintf(stderr, "bridge: the pipe was full\n");
        close(fd);
        return;
    }
    if (mode.rfind("cut=", 0) == 0) {
        const std::size_t count = std::strtoul(mode.c_str() + 4, nullptr, 10);
        WriteAll(fd, owner.text.data(), std::min(count, owner.text.size()));
        close(fd);
        return;
    }
    if (mode == "stall") {
        WriteAll(fd, owner.text.data(), owner.text.size() / 2);
        return;
    }
    if (mode != "close") WriteAll(fd, owner.text.data(), owner.text.size());
    close(fd);
}

void OnCancelled(void* data, wl_proxy*) { static_cast<Owner*>(data)->cancelled = true; }

const SourceListener kSourceListener = {OnSend, OnCancelled};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MODE FILE [TYPE...]\n", argv[0]);
        return 2;
    }
    Owner owner;
    const char* protocol = std::getenv("CLIPDUMP_OWNER_PROTOCOL");
    if (protocol != nullptr && std::strcmp(protocol, "ext") == 0) owner.protocol = &kExt;
    owner.mode = argv[1];
    owner.text = clipdump::testing::ReadFile(argv[2]);

    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return 1;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &owner);
    wl_display_roundtrip(display);
    if (owner.manager == nullptr || owner.seat == nullptr) return 1;

    const std::uint32_t version = wl_proxy_get_version(owner.manager);
    wl_proxy* source = wl_proxy_marshal_flags(owner.manager, ZWLR_DATA_CONTROL_MANAGER_V1_CREATE_DATA_SOURCE,
                                              owner.protocol->source, version, 0, nullptr);
    wl_proxy_add_listener(source, reinterpret_cast<void (**)(void)>(const_cast<SourceListener*>(&kSourceListener)),
                          &owner);
    owner.types.assign(argv + 3, argv + argc);
    if (owner.types.empty()) owner.types.push_back("text/plain;charset=utf-8");
    for (const std::string& type : owner.types) {
        wl_proxy_marshal_flags(source, ZWLR_DATA_CONTROL_SOURCE_V1_OFFER, nullptr, version, 0, type.c_str());
    }
    wl_proxy* device = wl_proxy_marshal_flags(owner.manager, ZWLR_DATA_CONTROL_MANAGER_V1_GET_DATA_DEVICE,
                                              owner.protocol->device, version, 0, nullptr, owner.seat);
    wl_proxy_marshal_flags(device, ZWLR_DATA_CONTROL_DEVICE_V1_SET_SELECTION, nullptr, version, 0, source);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);

    while (!owner.cancelled && wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
