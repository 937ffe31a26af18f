/*
 * Loads the Wayland client library at run time and makes three core requests through the table of
 * its calls. LoadLibWayland opens the library and ResolveAll fills the one shared table, which
 * callers receive only if every required call was found. The request methods go through that
 * table's pointers, so they work only on a loaded one.
 */
#include "platform/linux/wayland/libwayland.h"

#include <dlfcn.h>
#include <wayland-client-protocol.h>

namespace clipdump::platform::wayland {

namespace {

// Each call, looked up by its name into its member.
template <class Call>
bool Resolve(void* library, const char* name, Call* call) {
    *call = reinterpret_cast<Call>(dlsym(library, name));
    return *call != nullptr;
}

bool ResolveAll(void* library, LibWayland& calls) {
    // Left out of the result below: without this call the library still loads, so test the member
    // for null before use.
    Resolve(library, "wl_display_set_max_buffer_size", &calls.display_set_max_buffer_size);
    return Resolve(library, "wl_display_connect_to_fd", &calls.display_connect_to_fd) &&
           Resolve(library, "wl_display_disconnect", &calls.display_disconnect) &&
           Resolve(library, "wl_display_flush", &calls.display_flush) &&
           Resolve(library, "wl_display_get_fd", &calls.display_get_fd) &&
           Resolve(library, "wl_display_prepare_read", &calls.display_prepare_read) &&
           Resolve(library, "wl_display_read_events", &calls.display_read_events) &&
           Resolve(library, "wl_display_dispatch_pending", &calls.display_dispatch_pending) &&
           Resolve(library, "wl_log_set_handler_client", &calls.log_set_handler_client) &&
           Resolve(library, "wl_proxy_marshal_flags", &calls.proxy_marshal_flags) &&
           Resolve(library, "wl_proxy_add_listener", &calls.proxy_add_listener) &&
           Resolve(library, "wl_proxy_get_user_data", &calls.proxy_get_user_data) &&
           Resolve(library, "wl_proxy_get_version", &calls.proxy_get_version) &&
           Resolve(library, "wl_proxy_destroy", &calls.proxy_destroy);
}

}  // namespace

const LibWayland* LoadLibWayland() {
    static LibWayland calls;
    static bool tried = false;
    static bool loaded = false;
    if (tried) return loaded ? &calls : nullptr;
    // Set before the attempt, so a failure is remembered too and later calls return null without
    // another dlopen.
    tried = true;
    // By its soname, as the dynamic linker would have found it; it stays
    // loaded for the rest of the run.
    void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    // The null check comes first because dlsym given a null handle would search the program's
    // global symbols instead.
    loaded = library != nullptr && ResolveAll(library, calls);
    return loaded ? &calls : nullptr;
}

wl_proxy* LibWayland::GetRegistry(wl_display* display) const {
    auto* proxy = reinterpret_cast<wl_proxy*>(display);
    return proxy_marshal_flags(proxy, WL_DISPLAY_GET_REGISTRY, &wl_registry_interface, proxy_get_version(proxy), 0,
                               nullptr);
}

wl_proxy* LibWayland::Bind(wl_proxy* registry, std::uint32_t name, const wl_interface* interface,
                           std::uint32_t version) const {
    // The version goes in twice: first for the new proxy, then for the compositor. Binding name 7
    // as wl_seat version 5 sends 7, "wl_seat", 5 and the new id, whose place the final null holds.
    return proxy_marshal_flags(registry, WL_REGISTRY_BIND, interface, version, 0, name, interface->name, version,
                               nullptr);
}

wl_proxy* LibWayland::Sync(wl_display* display) const {
    auto* proxy = reinterpret_cast<wl_proxy*>(display);
    // Add the callback's listener before dispatching events, or its single done event is lost.
    return proxy_marshal_flags(proxy, WL_DISPLAY_SYNC, &wl_callback_interface, proxy_get_version(proxy), 0, nullptr);
}

}  // namespace clipdump::platform::wayland
