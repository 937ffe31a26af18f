// The atoms that an X11 connection interns at the start: the few of the
// selection protocol, then the text targets in the order they are asked
// for (kX11TextTargets).
#pragma once

#include <iterator>

#include "platform/linux/text_types.h"

namespace clipdump::platform::x11 {

// The selection protocol's, by what each names.
enum class Atom { kClipboard, kTargets, kIncr, kTransferProperty };
inline constexpr int kProtocolAtomCount = 4;
inline constexpr int kTextTargetCount = static_cast<int>(std::size(kX11TextTargets));
// All that are interned, in order: the protocol's, then the text targets.
inline constexpr int kAtomCount = kProtocolAtomCount + kTextTargetCount;

inline constexpr int IndexOf(Atom atom) { return static_cast<int>(atom); }

// The name of the atom at `index` in that order.
inline const char* AtomName(int index) {
    constexpr const char* kProtocolAtoms[kProtocolAtomCount] = {"CLIPBOARD", "TARGETS", "INCR", "CLIPDUMP_TEXT"};
    return index < kProtocolAtomCount ? kProtocolAtoms[index] : kX11TextTargets[index - kProtocolAtomCount];
}

}  // namespace clipdump::platform::x11
