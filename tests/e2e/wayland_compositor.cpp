// A Wayland compositor of the tests' own, for what no compositor in Debian
// offers: ext-data-control-v1. It has no outputs and no surfaces, only a
// seat and the clipboard, which data-control clients set and read.
//
//   clipdump_test_compositor MANAGERS
//
// MANAGERS: ext, wlr, both or neither, the data-control managers it offers.
// Listens on the next free wayland-N socket in XDG_RUNTIME_DIR, and appends
// the name of each manager a client binds ("ext" or "wlr") as a line to
// XDG_RUNTIME_DIR/bound. Runs until it is killed.
//
// As a real compositor does, it holds the selection that a client's source
// was made, hands every device the current selection as a new offer with
// its types (and, on ext, an empty primary selection), passes each
// receive's descriptor on to the source, and cancels a source replaced by
// another. The selection is one, whichever protocol set it or reads it.
#include <unistd.h>
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ext-data-control-v1-server.h"
#include "wlr-data-control-server.h"

namespace {

// One of the two protocols: the same messages, by opcode, under its names.
struct Protocol {
    const char* name;
    const wl_interface* manager;
    const wl_interface* device;
    const wl_interface* source;
    const wl_interface* offer;
    bool has_primary_selection;
};

const Protocol kExt = {"ext",
                       &ext_data_control_manager_v1_interface,
                       &ext_data_control_device_v1_interface,
                       &ext_data_control_source_v1_interface,
                       &ext_data_control_offer_v1_interface,
                       true};
const Protocol kWlr = {"wlr",
                       &zwlr_data_control_manager_v1_interface,
                       &zwlr_data_control_device_v1_interface,
                       &zwlr_data_control_source_v1_interface,
                       &zwlr_data_control_offer_v1_interface,
                       false};

// Event opcodes, the same in both.
constexpr std::uint32_t kDataOffer = EXT_DATA_CONTROL_DEVICE_V1_DATA_OFFER;
constexpr std::uint32_t kSelection = EXT_DATA_CONTROL_DEVICE_V1_SELECTION;
constexpr std::uint32_t kPrimarySelection = EXT_DATA_CONTROL_DEVICE_V1_PRIMARY_SELECTION;
constexpr std::uint32_t kOfferType = EXT_DATA_CONTROL_OFFER_V1_OFFER;
constexpr std::uint32_t kSend = EXT_DATA_CONTROL_SOURCE_V1_SEND;
constexpr std::uint32_t kCancelled = EXT_DATA_CONTROL_SOURCE_V1_CANCELLED;
static_assert(kDataOffer == ZWLR_DATA_CONTROL_DEVICE_V1_DATA_OFFER &&
              kSelection == ZWLR_DATA_CONTROL_DEVICE_V1_SELECTION && kOfferType == ZWLR_DATA_CONTROL_OFFER_V1_OFFER &&
              kSend == ZWLR_DATA_CONTROL_SOURCE_V1_SEND && kCancelled == ZWLR_DATA_CONTROL_SOURCE_V1_CANCELLED);

// The requests, as either protocol's generated implementation lays them out.
struct ManagerRequests {
    void (*create_data_source)(wl_client*, wl_resource*, std::uint32_t);
    void (*get_data_device)(wl_client*, wl_resource*, std::uint32_t, wl_resource*);
    void (*destroy)(wl_client*, wl_resource*);
};
struct DeviceRequests {
    void (*set_selection)(wl_client*, wl_resource*, wl_resource*);
    void (*destroy)(wl_client*, wl_resource*);
    void (*set_primary_selection)(wl_client*, wl_resource*, wl_resource*);
};
struct SourceRequests {
    void (*offer)(wl_client*, wl_resource*, const char*);
    void (*destroy)(wl_client*, wl_resource*);
};
struct OfferRequests {
    void (*receive)(wl_client*, wl_resource*, const char*, std::int32_t);
    void (*destroy)(wl_client*, wl_resource*);
};

struct Source {
    wl_resource* resource;
    std::vector<std::string> types;
};

// The compositor's whole state.
struct Clipboard {
    Source* selection = nullptr;
    // Bumped at every change of the selection: an offer made before one is
    // stale.
    std::uint64_t generation = 0;
    std::vector<wl_resource*> devices;
    std::string bound_log;
};
Clipboard g_clipboard;

const Protocol& ProtocolOf(wl_resource* resource) {
    return *static_cast<const Protocol*>(wl_resource_get_user_data(resource));
}

void DestroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

void OfferReceive(wl_client*, wl_resource* offer, const char* mime_type, std::int32_t fd) {
    const auto generation = reinterpret_cast<std::uintptr_t>(wl_resource_get_user_data(offer));
    if (g_clipboard.selection != nullptr && generation == g_clipboard.generation) {
        wl_resource_post_event(g_clipboard.selection->resource, kSend, mime_type, fd);
    }
    close(fd);  // the event carries a copy of its own
}

const OfferRequests kOfferRequests = {OfferReceive, DestroyResource};

// Hands `device` the current selection: a new offer and its types, then the
// selection event; on ext, an empty primary selection after it.
void SendSelection(wl_resource* device) {
    const Protocol& protocol = ProtocolOf(device);
    wl_resource* offer = nullptr;
    if (g_clipboard.selection != nullptr) {
        wl_client* client = wl_resource_get_client(device);
        offer = wl_resource_create(client, protocol.offer, wl_resource_get_version(device), 0);
        if (offer == nullptr) {
            wl_client_post_no_memory(client);
            return;
        }
        wl_resource_set_implementation(offer, &kOfferRequests,
                                       reinterpret_cast<void*>(static_cast<std::uintptr_t>(g_clipboard.generation)),
                                       nullptr);
        wl_resource_post_event(device, kDataOffer, offer);
        for (const std::string& type : g_clipboard.selection->types) {
            wl_resource_post_event(offer, kOfferType, type.c_str());
        }
    }
    wl_resource_post_event(device, kSelection, offer);
    if (protocol.has_primary_selection) wl_resource_post_event(device, kPrimarySelection, nullptr);
}

void SetSelection(Source* source) {
    if (g_clipboard.selection != nullptr && g_clipboard.selection != source) {
        wl_resource_post_event(g_clipboard.selection->resource, kCancelled);
    }
    g_clipboard.selection = source;
    ++g_clipboard.generation;
    for (wl_resource* device : g_clipboard.devices) SendSelection(device);
}

void SourceOffer(wl_client*, wl_resource* resource, const char* mime_type) {
    static_cast<Source*>(wl_resource_get_user_data(resource))->types.emplace_back(mime_type);
}

const SourceRequests kSourceRequests = {SourceOffer, DestroyResource};

void SourceDestroyed(wl_resource* resource) {
    auto* source = static_cast<Source*>(wl_resource_get_user_data(resource));
    if (g_clipboard.selection == source) {
        g_clipboard.selection = nullptr;
        SetSelection(nullptr);
    }
    delete source;
}

void DeviceSetSelection(wl_client*, wl_resource*, wl_resource* source) {
    SetSelection(source != nullptr ? static_cast<Source*>(wl_resource_get_user_data(source)) : nullptr);
}

void DeviceSetPrimarySelection(wl_client*, wl_resource*, wl_resource*) {}

const DeviceRequests kDeviceRequests = {DeviceSetSelection, DestroyResource, DeviceSetPrimarySelection};

void DeviceDestroyed(wl_resource* resource) {
    auto& devices = g_clipboard.devices;
    devices.erase(std::remove(devices.begin(), devices.end(), resource), devices.end());
}

void ManagerCreateDataSource(wl_client* client, wl_resource* manager, std::uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, ProtocolOf(manager).source, wl_resource_get_version(manager), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &kSourceRequests, new Source{resource, {}}, SourceDestroyed);
}

void ManagerGetDataDevice(wl_client* client, wl_resource* manager, std::uint32_t id, wl_resource*) {
    const Protocol& protocol = ProtocolOf(manager);
    wl_resource* device = wl_resource_create(client, protocol.device, wl_resource_get_version(manager), id);
    if (device == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(device, &kDeviceRequests, const_cast<Protocol*>(&protocol), DeviceDestroyed);
    g_clipboard.devices.push_back(device);
    SendSelection(device);
}

const ManagerRequests kManagerRequests = {ManagerCreateDataSource, ManagerGetDataDevice, DestroyResource};

void BindManager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    const auto& protocol = *static_cast<const Protocol*>(data);
    wl_resource* manager = wl_resource_create(client, protocol.manager, static_cast<int>(version), id);
    if (manager == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(manager, &kManagerRequests, const_cast<Protocol*>(&protocol), nullptr);
    if (FILE* log = std::fopen(g_clipboard.bound_log.c_str(), "a")) {
        std::fprintf(log, "%s\n", protocol.name);
        std::fclose(log);
    }
}

// A seat with no input devices: data-control needs one to name, nothing more.
void SeatGetDevice(wl_client*, wl_resource*, std::uint32_t) {}

const struct wl_seat_interface kSeatRequests = {SeatGetDevice, SeatGetDevice, SeatGetDevice, DestroyResource};

void BindSeat(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    wl_resource* seat = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    if (seat == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(seat, &kSeatRequests, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string managers = argc == 2 ? argv[1] : "";
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if ((managers != "ext" && managers != "wlr" && managers != "both" && managers != "neither") ||
        runtime_dir == nullptr) {
        std::fprintf(stderr, "usage: XDG_RUNTIME_DIR=DIR %s ext|wlr|both|neither\n", argv[0]);
        return 2;
    }
    g_clipboard.bound_log = std::string(runtime_dir) + "/bound";

    wl_display* display = wl_display_create();
    if (display == nullptr || wl_display_add_socket_auto(display) == nullptr) return 1;
    wl_global_create(display, &wl_seat_interface, 1, nullptr, BindSeat);
    if (managers == "wlr" || managers == "both") {
        wl_global_create(display, kWlr.manager, 1, const_cast<Protocol*>(&kWlr), BindManager);
    }
    if (managers == "ext" || managers == "both") {
        wl_global_create(display, kExt.manager, 1, const_cast<Protocol*>(&kExt), BindManager);
    }
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
