// libwayland-client, loaded only once a compositor has been reached: a run
// on X11 alone, or with no display at all, never maps it, nor libffi behind
// it. The tool is linked without it, so a call made past this table does
// not link.
//
// The core objects' interfaces (the registry, the callback, the seat) are
// the tool's own, generated from the library's wayland.xml with the
// data-control glue; the library matches interfaces by name. The inline
// helpers of wayland-client-protocol.h call the library directly, so the
// requests they stand for are made here by opcode.
#pragma once

#include <wayland-client-core.h>

#include <cstddef>
#include <cstdint>

namespace clipdump::platform::wayland {

struct LibWayland {
    decltype(&wl_display_connect_to_fd) display_connect_to_fd;
    decltype(&wl_display_disconnect) display_disconnect;
    decltype(&wl_display_flush) display_flush;
    decltype(&wl_display_get_fd) display_get_fd;
    decltype(&wl_display_prepare_read) display_prepare_read;
    decltype(&wl_display_read_events) display_read_events;
    decltype(&wl_display_dispatch_pending) display_dispatch_pending;
    decltype(&wl_log_set_handler_client) log_set_handler_client;
    decltype(&wl_proxy_marshal_flags) proxy_marshal_flags;
    decltype(&wl_proxy_add_listener) proxy_add_listener;
    decltype(&wl_proxy_get_user_data) proxy_get_user_data;
    decltype(&wl_proxy_get_version) proxy_get_version;
    decltype(&wl_proxy_destroy) proxy_destroy;
    // From libwayland 1.23 on, a client reads its connection into a buffer
    // that grows without bound until the compositor stops sending; this
    // bounds it. Null in earlier versions, whose buffer is fixed.
    void (*display_set_max_buffer_size)(wl_display* display, std::size_t max_buffer_size);

    // The core requests that the tool makes.
    wl_proxy* GetRegistry(wl_display* display) const;
    wl_proxy* Bind(wl_proxy* registry, std::uint32_t name, const wl_interface* interface, std::uint32_t version) const;
    wl_proxy* Sync(wl_display* display) const;
};

// The library, loaded the first time; null where it is not installed or
// lacks a call above (wl_proxy_marshal_flags came with 1.20).
const LibWayland* LoadLibWayland();

}  // namespace clipdump::platform::wayland
