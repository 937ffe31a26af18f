#include <windows.h>

#include "io/standard_handle.h"

namespace clipdump::io {

// Windows raises no signal for a broken pipe, and a closed standard handle
// shows as a null or invalid handle that WriteFile refuses.
void PrepareStandardHandles() {}

StandardHandle::StandardHandle(StandardStream stream)
    : native_(reinterpret_cast<std::intptr_t>(
          ::GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE))) {}

long StandardHandle::WriteSome(const char* data, std::size_t size) {
    const HANDLE handle = reinterpret_cast<HANDLE>(native_);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -1;
    // WriteFile writes the same bytes to a console, a file or a pipe; the
    // translation has already been made. Older consoles refuse a single
    // write much over 32 KiB, so none is larger.
    constexpr std::size_t kMaxWrite = 32 * 1024;
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(size < kMaxWrite ? size : kMaxWrite);
    if (!::WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return -1;
    return static_cast<long>(written);
}

}  // namespace clipdump::io
