// The names under which clipboard owners offer text, and which of them to
// ask for. Text is taken as the owner sends it, with no conversion, so the
// order only decides which of several equivalent offers is read.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace clipdump::platform {

// X11 targets, best first.
inline constexpr const char* kX11TextTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT",
                                                  "text/plain"};

// Wayland MIME types, best first.
inline constexpr const char* kWaylandTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                                    "STRING", "TEXT"};

// The position of `name` in `order`, or -1 when it is not there.
inline int RankOf(std::span<const char* const> order, std::string_view name) {
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (name == order[i]) return static_cast<int>(i);
    }
    return -1;
}

// The better of rank `best` (-1 for none yet) and the rank of `name` in
// `order`: how the best of an owner's types is found, one offer at a time.
inline int BetterRank(std::span<const char* const> order, int best, std::string_view name) {
    const int rank = RankOf(order, name);
    return rank >= 0 && (best < 0 || rank < best) ? rank : best;
}

// Whether data labelled `name` is text: the X11 text types, and plain text
// in any character set.
inline bool IsTextTypeName(std::string_view name) {
    constexpr const char* kTextTypes[] = {"UTF8_STRING", "STRING", "TEXT", "C_STRING", "text/plain"};
    return RankOf(kTextTypes, name) >= 0 || name.starts_with("text/plain;charset=");
}

}  // namespace clipdump::platform
