// The system clipboard of the platform built for: Win32's own on Windows;
// on Linux the Wayland clipboard where a compositor offers data-control,
// else the X11 CLIPBOARD selection. Exactly one backend is compiled in.
#pragma once

#if defined(_WIN32)
#include "platform/windows/system_clipboard.h"
#else
#include "platform/linux/system_clipboard.h"
#endif
