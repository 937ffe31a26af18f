// Preloaded into the tool by the end-to-end tests: the Nth write to
// standard output, N from CLIPDUMP_FAILING_WRITE, fails with ENOSPC, as on a
// full disk that another program then frees; every other write goes
// through, 64 KiB at most, as a terminal or a pipe may take it, so that a
// text of some size takes many writes. The tool must stop at that failure,
// or its output has a hole.
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {
long g_writes = 0;
}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    const char* fail_at = std::getenv("CLIPDUMP_FAILING_WRITE");
    if (fd == STDOUT_FILENO && fail_at != nullptr) {
        if (++g_writes == std::atol(fail_at)) {
            errno = ENOSPC;
            return -1;
        }
        if (size > 65536) size = 65536;
    }
    return syscall(SYS_write, fd, data, size);
}
