// The floor for reading a Wayland text: the least a data-control reader can
// do. It binds ext-data-control where the compositor offers it, else wlr's,
// takes the selection's offer, receives it as the first of
// text/plain;charset=utf-8, UTF8_STRING and text/plain that it has, through
// a pipe of 512 KiB (as clipdump asks for), and drains the pipe: the bytes
// are dropped, or written out with --print. No limits, no waits, no checks:
// a yardstick for compare.sh, not a tool.
#include <fcntl.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>
#include <string>

#include "ext-data-control-v1-client.h"
#include "wlr-data-control-client.h"

namespace {

struct State {
    wl_seat* seat = nullptr;
    ext_data_control_manager_v1* ext = nullptr;
    zwlr_data_control_manager_v1* wlr = nullptr;
    void* selection = nullptr;
    std::string type;  // the best offered
    int rank = 99;
};

const char* const kTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto& state = *static_cast<State*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && state.seat == nullptr) {
        state.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, ext_data_control_manager_v1_interface.name) == 0) {
        state.ext = static_cast<ext_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &ext_data_control_manager_v1_interface, 1));
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
        state.wlr = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

void OnType(void* data, void*, const char* type) {
    auto& state = *static_cast<State*>(data);
    for (int rank = 0; rank < state.rank && rank < 3; ++rank) {
        if (std::strcmp(type, kTypes[rank]) == 0) {
            state.type = type;
            state.rank = rank;
        }
    }
}
void OnOffer(void* data, void*, void* offer) {
    // Both protocols' offers have one event, of the same arguments.
    static const struct {
        void (*offer)(void*, void*, const char*);
    } kOffer = {OnType};
    wl_proxy_add_listener(static_cast<wl_proxy*>(offer),
                          reinterpret_cast<void (**)(void)>(const_cast<void*>(static_cast<const void*>(&kOffer))),
                          data);
}
void OnSelection(void* data, void*, void* offer) { static_cast<State*>(data)->selection = offer; }
void OnFinished(void*, void*) {}
void OnPrimary(void*, void*, void*) {}
const struct {
    void (*data_offer)(void*, void*, void*);
    void (*selection)(void*, void*, void*);
    void (*finished)(void*, void*);
    void (*primary_selection)(void*, void*, void*);
} kDevice = {OnOffer, OnSelection, OnFinished, OnPrimary};

}  // namespace

int main(int argc, char** argv) {
    const bool print = argc > 1 && std::strcmp(argv[1], "--print") == 0;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return 1;
    State state;
    wl_registry_add_listener(wl_display_get_registry(display), &kRegistry, &state);
    wl_display_roundtrip(display);
    if (state.seat == nullptr || (state.ext == nullptr && state.wlr == nullptr)) return 1;
    wl_proxy* device =
        state.ext != nullptr
            ? reinterpret_cast<wl_proxy*>(ext_data_control_manager_v1_get_data_device(state.ext, state.seat))
            : reinterpret_cast<wl_proxy*>(zwlr_data_control_manager_v1_get_data_device(state.wlr, state.seat));
    wl_proxy_add_listener(
        device, reinterpret_cast<void (**)(void)>(const_cast<void*>(static_cast<const void*>(&kDevice))), &state);
    wl_display_roundtrip(display);
    if (state.selection == nullptr || state.type.empty()) return 1;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return 1;
    fcntl(ends[0], F_SETPIPE_SZ, 512 << 10);
    if (state.ext != nullptr) {
        ext_data_control_offer_v1_receive(static_cast<ext_data_control_offer_v1*>(state.selection), state.type.c_str(),
                                          ends[1]);
    } else {
        zwlr_data_control_offer_v1_receive(static_cast<zwlr_data_control_offer_v1*>(state.selection),
                                           state.type.c_str(), ends[1]);
    }
    wl_display_flush(display);
    close(ends[1]);
    static char buffer[512 << 10];
    for (;;) {
        const ssize_t count = read(ends[0], buffer, sizeof buffer);
        if (count <= 0) return count < 0;
        if (print && write(1, buffer, static_cast<size_t>(count)) != count) return 1;
    }
}
