#include "platform/posix/unix_socket.h"

#include <sys/time.h>

#include <cerrno>

namespace clipdump::posix {

namespace {

// The longest wait of one connect(): short enough that the kernel's timer
// wheel keeps it to a tick or so, at any HZ from 100 to 1000.
constexpr int kConnectSliceMs = 200;

}  // namespace

// A Unix socket's connect() waits for room in the listener's backlog no
// longer than the send timeout (none at all, were it 0); the transfer
// itself never blocks. The kernel keeps a long timeout on a coarse timer
// wheel, which may end a wait of 3 s a quarter of a second late (3.07 to
// 3.25 s at HZ=250), so the wait is taken in slices that it keeps to the
// tick; one that has found no room leaves the socket as it was, to try
// again.
FileDescriptor ConnectUnixSocket(const sockaddr_un& address, socklen_t length, Deadline& deadline) {
    FileDescriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return {};
    timeval timeout{};
    for (;;) {
        const int left_ms = deadline.RemainingMs();
        if (left_ms == 0) {
            errno = ETIMEDOUT;
            return {};
        }
        const int slice_ms = left_ms < kConnectSliceMs ? left_ms : kConnectSliceMs;
        timeout = {0, slice_ms * 1000};
        setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) break;
        if (errno != EAGAIN && errno != EINTR) return {};
    }
    timeout = {};
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return fd;
}

}  // namespace clipdump::posix
