#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "io/standard_handle.h"

namespace clipdump::io {

void PrepareStandardHandles() {
    // open() takes the lowest free number, so going up from 0 fills each
    // closed descriptor with /dev/null in turn.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd != fd && null_fd != -1) close(null_fd);
    }
    // Ignored whatever the parent left: a reader that has gone away, or a
    // file-size limit reached, fails the write instead of ending the
    // process. Setting the disposition also drops any instance pending
    // behind a mask.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

StandardHandle::StandardHandle(StandardStream stream)
    : native_(stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO) {}

long StandardHandle::WriteSome(const char* data, std::size_t size) {
    const int fd = static_cast<int>(native_);
    if (size > SSIZE_MAX) size = SSIZE_MAX;
    for (;;) {
        const ssize_t written = write(fd, data, size);
        if (written > 0) return static_cast<long>(written);
        if (written == 0) return -1;  // nothing taken and no reason given
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        // A non-blocking descriptor that is full: wait for the reader. An
        // error or a hang-up shows in the next write.
        pollfd writable{fd, POLLOUT, 0};
        if (poll(&writable, 1, -1) == -1 && errno != EINTR) return -1;
    }
}

}  // namespace clipdump::io
