// A Wayland clipboard owner for the end-to-end tests, for what wl-copy
// cannot be made to do. It sets the selection through data-control.
//
//   clipdump_wayland_owner MODE FILE [TYPE...]
//
// Offers the exact bytes of FILE under each TYPE (by default
// text/plain;charset=utf-8), prints "ready" once the selection is its own,
// and serves requests until the selection is taken over or it is killed.
// MODE, what it does with each request's pipe:
//   text     writes the bytes and closes it
//   close    closes it at once, writing nothing
//   silent   keeps it open and never writes
//   stall    writes the first half and keeps it open
//   slow=MS  writes the bytes MS ms after the request, and closes it
//   drip=MS,N  writes N bytes at a time, MS ms apart, and closes it at the end
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "wlr-data-control-client.h"

namespace {

struct Owner {
    std::string mode;
    std::string text;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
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

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
    auto& owner = *static_cast<Owner*>(data);
    if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
        owner.manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && owner.seat == nullptr) {
        owner.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnSend(void* data, zwlr_data_control_source_v1*, const char*, int32_t fd) {
    const auto& owner = *static_cast<Owner*>(data);
    const std::string& mode = owner.mode;
    if (mode.rfind("slow=", 0) == 0) usleep(static_cast<useconds_t>(std::atoi(mode.c_str() + 5)) * 1000);
    if (mode == "silent") return;  // the descriptor stays open for ever
    if (mode.rfind("drip=", 0) == 0) {
        const int pause_ms = std::atoi(mode.c_str() + 5);
        const std::size_t piece = std::strtoul(mode.c_str() + mode.find(',') + 1, nullptr, 10);
        for (std::size_t at = 0; at < owner.text.size(); at += piece) {
            if (at != 0) usleep(static_cast<useconds_t>(pause_ms) * 1000);
            WriteAll(fd, owner.text.data() + at, std::min(piece, owner.text.size() - at));
        }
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

void OnCancelled(void* data, zwlr_data_control_source_v1*) { static_cast<Owner*>(data)->cancelled = true; }

const zwlr_data_control_source_v1_listener kSourceListener = {OnSend, OnCancelled};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MODE FILE [TYPE...]\n", argv[0]);
        return 2;
    }
    Owner owner;
    owner.mode = argv[1];
    std::ifstream file(argv[2], std::ios::binary);
    owner.text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());

    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return 1;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &owner);
    wl_display_roundtrip(display);
    if (owner.manager == nullptr || owner.seat == nullptr) return 1;

    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(owner.manager);
    zwlr_data_control_source_v1_add_listener(source, &kSourceListener, &owner);
    if (argc == 3) zwlr_data_control_source_v1_offer(source, "text/plain;charset=utf-8");
    for (int i = 3; i < argc; ++i) zwlr_data_control_source_v1_offer(source, argv[i]);
    zwlr_data_control_device_v1* device =
        zwlr_data_control_manager_v1_get_data_device(owner.manager, owner.seat);
    zwlr_data_control_device_v1_set_selection(device, source);
    wl_display_roundtrip(display);
    std::printf("ready\n");
    std::fflush(stdout);

    while (!owner.cancelled && wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
