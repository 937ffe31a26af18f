// How a run ends: its exit status, and the one message the tool ever writes
// on standard error.
#pragma once

namespace clipdump {

inline constexpr int kStatusOpened = 0;       // whatever followed the open
inline constexpr int kStatusNotOpened = 255;  // the clipboard could not be opened

inline constexpr char kCantOpenMessage[] = "Can't Open Clipboard.\n";

// How a run ends that cannot go on: its exit status, and the message for
// standard error, if any.
struct RunEnding {
    int status;
    const char* message = nullptr;
};

}  // namespace clipdump
