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
#include <cstring>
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

// A clipboard may be handed another's text by a bridge, and a bridge may
// cut it short: the X11 bridges of KWin and sway end an X11 owner's text,
// as if it were whole, where they find the tool's pipe full.
//   MayBeCutByABridge(clipboard): whether the text just read may have been.
//   HoldsBridgedText(clipboard): whether the clipboard that bridges read
//     from holds a text of its own owner, which it hands on whole.

struct WaylandClipboard;  // wayland/wayland_clipboard.cpp
BlockView ReadText(WaylandClipboard& clipboard);
bool MayBeCutByABridge(const WaylandClipboard& clipboard);

struct X11Clipboard;  // x11/x11_clipboard.cpp
BlockView ReadText(X11Clipboard& clipboard);
// An X11 client holds the selection, not the window manager, which on
// XWayland is the compositor, holding it for a Wayland owner.
bool HoldsBridgedText(X11Clipboard& clipboard);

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
    bool Open(const TextRoom& room, const LastWords& stuck) {
        room_ = room;
        return OpenFrom<0>(stuck);
    }
    // The open one's text; none where none is open. A text that a bridge
    // may have cut short is read again from a later clipboard of the list
    // that holds it: where that text begins with all of the first, it is
    // the whole. Where it does not, or cannot be read, the first stands. A
    // read that a library holds past its waits ends the run as `stuck`
    // says.
    BlockView ReadText(const LastWords& stuck) { return ReadFrom<0>(stuck); }
    // Closes those open.
    void Close() {
        whole_ = std::monostate{};
        opened_ = std::monostate{};
    }

private:
    using Each = std::tuple<Clipboards...>;  // only named, never made
    static constexpr std::size_t kCount = sizeof...(Clipboards);
    // What a watchdog does to an open that is not the run's last chance.
    static constexpr LastWords kInterrupt{.status = 0, .interrupts = true};

    // Opens `Clipboard` under a watchdog with `words`; none where it does
    // not open, or `usable` turns it down.
    template <class Clipboard, class Usable>
    Opened<Clipboard> OpenWatched(LastWords words, Usable usable) {
        std::optional<StandardErrorHidden> hidden;
        if constexpr (kOpenWritesOnStandardError<Clipboard>) hidden.emplace();
        if (hidden) words.message_fd = hidden->was();
        const Watchdog watchdog(words);
        Opened<Clipboard> opened = platform::Open<Clipboard>(room_);
        if (opened != nullptr && !usable(*opened)) opened = nullptr;
        return opened;
    }

    template <std::size_t I>
    bool OpenFrom(const LastWords& stuck) {
        if constexpr (I == kCount) {
            return false;
        } else {
            using Clipboard = std::tuple_element_t<I, Each>;
            Opened<Clipboard> opened =
                OpenWatched<Clipboard>(I + 1 == kCount ? stuck : kInterrupt, [](Clipboard&) { return true; });
            if (opened == nullptr) return OpenFrom<I + 1>(stuck);
            opened_ = std::move(opened);
            return true;
        }
    }

    template <class Clipboard>
    static BlockView ReadWatched(Clipboard& clipboard, const LastWords& stuck) {
        const Watchdog watchdog(stuck);
        return platform::ReadText(clipboard);
    }

    template <std::size_t I>
    BlockView ReadFrom(const LastWords& stuck) {
        if constexpr (I == kCount) {
            return {};
        } else {
            if (opened_.index() != I + 1) return ReadFrom<I + 1>(stuck);
            auto& clipboard = *std::get<I + 1>(opened_);
            const BlockView text = ReadWatched(clipboard, stuck);
            if constexpr (requires { MayBeCutByABridge(clipboard); }) {
                if (text.data != nullptr && MayBeCutByABridge(clipboard)) return WholeFrom<I + 1>(text, stuck);
            }
            return text;
        }
    }

    // The text that the first of the clipboards from the `I`th on that
    // holds bridged text has, where it begins with all of `cut`; else `cut`.
    template <std::size_t I>
    BlockView WholeFrom(const BlockView& cut, const LastWords& stuck) {
        if constexpr (I == kCount) {
            return cut;
        } else {
            using Source = std::tuple_element_t<I, Each>;
            if constexpr (requires(Source& source) { HoldsBridgedText(source); }) {
                Opened<Source> source =
                    OpenWatched<Source>(kInterrupt, [](Source& opened) { return HoldsBridgedText(opened); });
                if (source == nullptr) return cut;
                const BlockView whole = ReadWatched(*source, stuck);
                // Both blocks end with a NUL, which the text does not hold.
                if (whole.data == nullptr || whole.size < cut.size ||
                    std::memcmp(whole.data, cut.data, cut.size - 1) != 0) {
                    return cut;
                }
                whole_ = std::move(source);
                return whole;
            } else {
                return WholeFrom<I + 1>(cut, stuck);
            }
        }
    }

    TextRoom room_ = TextRoom::Unlimited();
    std::variant<std::monostate, Opened<Clipboards>...> opened_;
    // The clipboard whose text was found whole where the open one's may
    // have been cut.
    std::variant<std::monostate, Opened<Clipboards>...> whole_;
};

// Wayland where a compositor that offers data-control can be reached; X11
// otherwise, which also serves GNOME through XWayland.
using AnyClipboard = FirstOpened<WaylandClipboard, X11Clipboard>;

}  // namespace clipdump::platform
