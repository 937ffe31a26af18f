#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "io/refused.h"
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

namespace {

// Where standard error is written: descriptor 2, or, where it could not be
// put back after it was hidden, the descriptor that kept what it was.
int g_error_fd = STDERR_FILENO;

// dup2, which Linux fails with EBUSY while another thread opens the same
// number, and a signal may interrupt.
bool Duplicate(int from, int to) {
    for (int tries = 0; tries < 16; ++tries) {
        if (dup2(from, to) == to) return true;
        if (errno != EINTR && errno != EBUSY) return false;
    }
    return false;
}

}  // namespace

StandardHandle::StandardHandle(StandardStream stream)
    : native_(stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO) {}

namespace {

// A non-blocking descriptor that is full: waits for the reader. An error or
// a hang-up shows in the next attempt.
bool AwaitRoom(int fd) {
    pollfd writable{fd, POLLOUT, 0};
    return poll(&writable, 1, -1) != -1 || errno == EINTR;
}

// A way that the system refuses, or that does not serve these descriptors:
// the next way is tried.
bool NotServed(int error) {
    return Refused(error) || error == EXDEV || error == EOPNOTSUPP ||
           error == EBADF;  // copy_file_range into a file opened for appending
}

}  // namespace

StandardHandle::Way StandardHandle::WayOut() {
    if (way_ != Way::kUnknown) return way_;
    const int fd = static_cast<int>(native_);
    struct stat out{};
    way_ = fstat(fd, &out) != 0    ? Way::kNone
           : S_ISFIFO(out.st_mode) ? Way::kSplice
           : S_ISREG(out.st_mode)  ? Way::kCopyFileRange
                                   : Way::kSendfile;
    // A pipe of the usual 64 KiB wakes its reader, and waits for it, 16
    // times a megabyte; one as large as a user may ask for by default,
    // once. Only asked: a system that allows less keeps the pipe as it
    // is.
    constexpr int kPipeSize = 1 << 20;
    if (way_ == Way::kSplice && fcntl(fd, F_GETPIPE_SZ) < kPipeSize) fcntl(fd, F_SETPIPE_SZ, kPipeSize);
    return way_;
}

long StandardHandle::LendSome(const char* data, std::size_t size) {
    const int fd = static_cast<int>(native_);
    if (!lends_ || WayOut() != Way::kSplice) return 0;
    for (;;) {
        iovec bytes{const_cast<char*>(data), size};
        const ssize_t moved = vmsplice(fd, &bytes, 1, 0);
        if (moved > 0) return static_cast<long>(moved);
        if (moved < 0 && errno == EINTR) continue;
        if (moved < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!AwaitRoom(fd)) return -1;
            continue;
        }
        // Nothing taken and no reason given, or refused: the plain way,
        // which says why.
        if (moved == 0 || NotServed(errno)) {
            lends_ = false;
            return 0;
        }
        return -1;
    }
}

long StandardHandle::SendSome(int file, std::uint64_t offset, std::size_t size) {
    const int fd = static_cast<int>(native_);
    WayOut();
    // One call moves at most 1 GiB, as sendfile and copy_file_range would.
    if (size > (1u << 30)) size = 1u << 30;
    for (;;) {
        loff_t at = static_cast<loff_t>(offset);
        ssize_t moved = -1;
        switch (way_) {
            case Way::kSplice: moved = splice(file, &at, fd, nullptr, size, 0); break;
            case Way::kCopyFileRange: moved = copy_file_range(file, &at, fd, nullptr, size, 0); break;
            case Way::kSendfile: moved = sendfile(fd, file, &at, size); break;
            case Way::kUnknown:
            case Way::kNone: return 0;
        }
        if (moved > 0) return static_cast<long>(moved);
        // Nothing moved and no reason given: the plain way, which says why.
        if (moved == 0) {
            way_ = Way::kNone;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!AwaitRoom(fd)) return -1;
            continue;
        }
        if (!NotServed(errno)) return -1;
        // EBADF is a way's refusal only for copy_file_range; elsewhere the
        // descriptor itself is bad, and the plain way says so.
        way_ = way_ == Way::kCopyFileRange ? Way::kSendfile : Way::kNone;
        if (way_ == Way::kNone) return 0;
    }
}

void StandardHandle::Close() {
    if (native_ >= 0) close(static_cast<int>(native_));
    native_ = -1;
}

long StandardHandle::WriteSome(const char* data, std::size_t size) {
    const int fd = native_ == STDERR_FILENO ? g_error_fd : static_cast<int>(native_);
    // A run longer than the usual pipe finds the pipe enlarged first, as
    // the other ways find it.
    constexpr std::size_t kUsualPipe = 64 << 10;
    if (size > kUsualPipe && native_ == STDOUT_FILENO) WayOut();
    // At most this much a call: a larger write has a file system take the
    // file's pages in large blocks, which cost far more to come by where a
    // virtual machine's host has taken freed memory back
    // (docs/performance.md).
    constexpr std::size_t kMostWritten = 512 << 10;
    if (size > kMostWritten) size = kMostWritten;
    for (;;) {
        const ssize_t written = write(fd, data, size);
        if (written > 0) return static_cast<long>(written);
        if (written == 0) return -1;  // nothing taken and no reason given
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (!AwaitRoom(fd)) return -1;
    }
}

StandardErrorHidden::StandardErrorHidden() {
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null_fd < 0 || !Duplicate(null_fd, STDERR_FILENO)) {
        if (saved_ >= 0) close(saved_);
        saved_ = STDERR_FILENO;
    }
    if (null_fd >= 0) close(null_fd);
}

// Where it cannot be put back, standard error's writes go to the
// descriptor that kept it, which then stays open.
StandardErrorHidden::~StandardErrorHidden() {
    if (saved_ == STDERR_FILENO) return;
    if (!Duplicate(saved_, STDERR_FILENO)) {
        g_error_fd = saved_;
        return;
    }
    close(saved_);
}

}  // namespace clipdump::io
