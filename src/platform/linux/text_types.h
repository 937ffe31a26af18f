// The names under which clipboard owners offer text, and which of them to
// ask for. Text is taken as the owner sends it, with no conversion, so the
// order only decides which of several equivalent offers is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

namespace clipdump::platform {

// X11 targets, best first.
inline constexpr const char* kX11TextTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT",
                                                  "text/plain"};
// The two that every X11 owner of text knows, by their places above.
inline constexpr std::size_t kX11Utf8String = 0;
inline constexpr std::size_t kX11String = 2;
static_assert(std::string_view(kX11TextTargets[kX11Utf8String]) == "UTF8_STRING" &&
              std::string_view(kX11TextTargets[kX11String]) == "STRING");

// Wayland MIME types, best first.
inline constexpr const char* kWaylandTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING",
                                                    "TEXT"};

// Whether an owner's type name `offered` names the type `ours`, one of the
// names above. X11's own names are atoms' names, compared exactly; a MIME
// type is compared as MIME compares types: type, subtype, parameter names
// and the charset's value whatever their case, with spaces around each
// ";", and the value plain or quoted. A parameter other than the charset
// makes another type.
bool NamesType(std::string_view ours, std::string_view offered);

// The position in `order` of the type that `name` names, or -1 when it
// names none of them.
inline int RankOf(std::span<const char* const> order, std::string_view name) {
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (NamesType(order[i], name)) return static_cast<int>(i);
    }
    return -1;
}

// The better of rank `best` (-1 for none yet) and the rank of `name` in
// `order`: how the best of an owner's types is found, one offer at a time.
inline int BetterRank(std::span<const char* const> order, int best, std::string_view name) {
    const int rank = RankOf(order, name);
    return rank >= 0 && (best < 0 || rank < best) ? rank : best;
}

// The X11 targets to ask an owner for once it has not given UTF8_STRING:
// of the atoms that it lists, the first that names each text type, best
// first, into `chosen` (room for kX11TextTargets' count); their count.
// `listed` is the value of the owner's TARGETS: 32-bit atoms as the server
// sent them, or nothing where the reply was no list of atoms; `rank_of`
// gives an atom's place in kX11TextTargets, or -1. An owner that lists none
// of them is asked for `text_atoms`' UTF8_STRING, then STRING (`text_atoms`
// are the atoms of kX11TextTargets' names).
template <class RankOfAtom>
std::size_t X11TargetsToAsk(std::span<const char> listed, RankOfAtom rank_of, std::span<const std::uint32_t> text_atoms,
                            std::uint32_t* chosen) {
    // One pass, however long the list: the first atom of each rank.
    constexpr std::uint32_t kNone = 0;
    constexpr int kRanks = static_cast<int>(std::size(kX11TextTargets));
    std::uint32_t first_of_rank[kRanks] = {};
    for (std::size_t at = 0; at + sizeof(std::uint32_t) <= listed.size(); at += sizeof(std::uint32_t)) {
        std::uint32_t atom;
        std::memcpy(&atom, listed.data() + at, sizeof atom);
        const int rank = atom != kNone ? rank_of(atom) : -1;
        if (rank >= 0 && rank < kRanks && first_of_rank[rank] == kNone) first_of_rank[rank] = atom;
    }
    std::size_t count = 0;
    for (std::size_t place = 0; place < text_atoms.size() && place < std::size(first_of_rank); ++place) {
        if (first_of_rank[place] != kNone) chosen[count++] = first_of_rank[place];
    }
    if (count != 0) return count;
    chosen[0] = text_atoms[kX11Utf8String];
    chosen[1] = text_atoms[kX11String];
    return 2;
}

// Whether data labelled `name` is text: the X11 text types, and plain text
// (text/plain, as MIME compares it) in any character set.
bool IsTextTypeName(std::string_view name);

}  // namespace clipdump::platform
