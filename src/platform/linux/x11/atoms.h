// The atoms that an X11 connection interns at the start: the few of the
// selection protocol, then the text targets in the order they are asked
// for (kX11TextTargets).
#pragma once

#include <iterator>

#include "platform/linux/text_types.h"

namespace clipdump::platform {

enum Atom { kClipboard, kTargets, kIncr, kTransferProperty, kFirstTextTarget };
inline constexpr int kTextTargetCount = static_cast<int>(std::size(kX11TextTargets));
inline constexpr int kAtomCount = kFirstTextTarget + kTextTargetCount;

inline const char* AtomName(int atom) {
    constexpr const char* kProtocolAtoms[] = {"CLIPBOARD", "TARGETS", "INCR", "CLIPDUMP_TEXT"};
    return atom < kFirstTextTarget ? kProtocolAtoms[atom] : kX11TextTargets[atom - kFirstTextTarget];
}

}  // namespace clipdump::platform
