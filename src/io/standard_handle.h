// The process's standard output and standard error handles.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clipdump::io {

enum class StandardStream { kOutput, kError };

// Makes the standard handles safe to write to before anything else is
// opened. On POSIX a descriptor 0, 1 or 2 that is closed at start is opened
// on /dev/null, so that no later connection can take its number; and
// SIGPIPE and SIGXFSZ are ignored, so that a reader that has gone away, or a
// file-size limit, makes a write fail instead of ending the process.
void PrepareStandardHandles();

// One standard handle, written without any translation.
class StandardHandle {
public:
    explicit StandardHandle(StandardStream stream);

    // Hands the system up to `size` bytes and returns how many it took, at
    // least one; or -1 on a failure that retrying would not mend. A missing
    // or closed handle fails. On POSIX an interrupted write is retried and a
    // non-blocking descriptor is waited on until it takes bytes.
    long WriteSome(const char* data, std::size_t size);

private:
    std::intptr_t native_;  // a file descriptor, or a Win32 HANDLE
};

}  // namespace clipdump::io
