// The two clipboards of a Linux desktop, objects of one shape, each behind
// an opaque type of its folder:
//   Open<Clipboard>(room): connects; none (null) when that clipboard cannot
//     be reached. A text longer than the room given will not be read.
//   ReadText(clipboard): fetches the clipboard's text as a finished block,
//     which stays valid while the clipboard is open; none (null data) when
//     there is no text or the transfer failed. Called at most once.
//   The Opened pointer owns the clipboard: when it goes, so does everything
//     the clipboard holds, and its connection.
// AnyClipboard is one of them, tried in the order of its list.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <variant>

#include "platform/linux/memory/text_block.h"
#include "platform/linux/memory/text_room.h"
#include "platform/linux/wait/watchdog.h"

namespace clipdump::platform {

template <class Clipboard>
struct CloseClipboard {
    void operator()(Clipboard* clipboard) const;
};
template <class Clipboard>
using Opened = std::unique_ptr<Clipboard, CloseClipboard<Clipboard>>;

template <class Clipboard>
Opened<Clipboard> Open(const TextRoom& room);

struct WaylandClipboard;  // wayland/wayland_clipboard.cpp
BlockView ReadText(WaylandClipboard& clipboard);

struct X11Clipboard;  // x11/x11_clipboard.cpp
BlockView ReadText(X11Clipboard& clipboard);

// Whether opening the clipboard may write on standard error by itself,
// which is then hidden: libxcb writes a refusing server's reason there, and
// the tool's one message must be all that it holds. (libwayland's messages
// go to a handler, and WAYLAND_DEBUG's stay where they are asked for.)
template <class Clipboard>
inline constexpr bool kOpenWritesOnStandardError = false;
template <>
inline constexpr bool kOpenWritesOnStandardError<X11Clipboard> = true;

// The first of `Clipboards` that opens, or none.
template <class... Clipboards>
class FirstOpened {
public:
    // Opens each in turn until one does. Each open is under a watchdog: a
    // library that holds one past its waits is interrupted, and the next is
    // tried; past the last, the run ends as `stuck` says.
    bool Open(const TextRoom& room, const LastWords& stuck) { return OpenFrom<0>(room, stuck); }
    // The open one's text; none where none is open.
    BlockView ReadText() {
        return std::visit(
            [](auto& opened) -> BlockView {
                if constexpr (requires { *opened; }) {
                    return platform::ReadText(*opened);
                } else {
                    return {};
                }
            },
            opened_);
    }
    // Closes the open one.
    void Close() { opened_ = std::monostate{}; }

private:
    using Each = std::tuple<Clipboards...>;  // only named, never made

    template <std::size_t I>
    bool OpenFrom(const TextRoom& room, const LastWords& stuck) {
        if constexpr (I == sizeof...(Clipboards)) {
            return false;
        } else {
            using Clipboard = std::tuple_element_t<I, Each>;
            Opened<Clipboard> opened;
            {
                std::optional<StandardErrorHidden> hidden;
                if constexpr (kOpenWritesOnStandardError<Clipboard>) hidden.emplace();
                LastWords words = I + 1 == sizeof...(Clipboards) ? stuck : LastWords{.status = 0, .interrupts = true};
                if (hidden) words.message_fd = hidden->was();
                const Watchdog watchdog(words);
                opened = platform::Open<Clipboard>(room);
            }
            if (opened == nullptr) return OpenFrom<I + 1>(room, stuck);
            opened_ = std::move(opened);
            return true;
        }
    }

    std::variant<std::monostate, Opened<Clipboards>...> opened_;
};

// Wayland where a compositor that offers data-control can be reached; X11
// otherwise, which also serves GNOME through XWayland.
using AnyClipboard = FirstOpened<WaylandClipboard, X11Clipboard>;

}  // namespace clipdump::platform
