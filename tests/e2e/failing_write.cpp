// Preloaded into the tool by the end-to-end tests: the Nth call that puts
// bytes on standard output (write, splice, vmsplice, copy_file_range,
// sendfile), N from CLIPDUMP_FAILING_WRITE, fails with ENOSPC, as on a full
// disk that another program then frees; every other call goes through,
// 64 KiB at most, as a terminal or a pipe may take it, so that a text of
// some size takes many calls. The tool must stop at that failure, or its output has
// a hole.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace {
long g_writes = 0;
}  // namespace

namespace {

// Whether this call to standard output is to fail; else `size`, capped.
bool Fails(int fd, std::size_t* size) {
    const char* fail_at = std::getenv("CLIPDUMP_FAILING_WRITE");
    if (fd != STDOUT_FILENO || fail_at == nullptr) return false;
    if (++g_writes == std::atol(fail_at)) {
        errno = ENOSPC;
        return true;
    }
    if (*size > 65536) *size = 65536;
    return false;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
    if (Fails(fd, &size)) return -1;
    return syscall(SYS_write, fd, data, size);
}

extern "C" ssize_t splice(int in, loff_t* in_at, int out, loff_t* out_at, size_t size, unsigned flags) {
    if (Fails(out, &size)) return -1;
    return syscall(SYS_splice, in, in_at, out, out_at, size, flags);
}

extern "C" ssize_t copy_file_range(int in, loff_t* in_at, int out, loff_t* out_at, size_t size, unsigned flags) {
    if (Fails(out, &size)) return -1;
    return syscall(SYS_copy_file_range, in, in_at, out, out_at, size, flags);
}

extern "C" ssize_t sendfile(int out, int in, off_t* in_at, size_t size) {
    if (Fails(out, &size)) return -1;
    return syscall(SYS_sendfile, out, in, in_at, size);
}

extern "C" ssize_t vmsplice(int out, const iovec* pieces, size_t count, unsigned flags) {
    if (count == 0) return syscall(SYS_vmsplice, out, pieces, count, flags);
    iovec first = pieces[0];
    if (Fails(out, &first.iov_len)) return -1;
    return syscall(SYS_vmsplice, out, &first, 1, flags);
}
