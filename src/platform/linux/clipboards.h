// The two clipboards of a Linux desktop, each behind the same three calls:
//   Open...: connects; null when that clipboard cannot be reached. A text
//     longer than the room given will not be read.
//   Read...Text: fetches the clipboard's text as a finished block, which
//     stays valid until Close; none (null data) when there is no text or
//     the transfer failed. Called at most once.
//   Close...: releases everything the connection holds, and the connection.
// SystemClipboard tries Wayland first, then X11.
#pragma once

#include "platform/linux/memory/text_block.h"
#include "platform/linux/memory/text_room.h"

namespace clipdump::platform {

struct WaylandClipboard;
WaylandClipboard* OpenWaylandClipboard(const TextRoom& room);
BlockView ReadWaylandText(WaylandClipboard& clipboard);
void CloseWaylandClipboard(WaylandClipboard* clipboard);

struct X11Clipboard;
X11Clipboard* OpenX11Clipboard(const TextRoom& room);
BlockView ReadX11Text(X11Clipboard& clipboard);
void CloseX11Clipboard(X11Clipboard* clipboard);

}  // namespace clipdump::platform
