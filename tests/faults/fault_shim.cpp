// Preloaded into the tool by the fault sweep, for what strace cannot make:
// an allocation that fails, and a read, write, send, receive or splice that
// moves fewer bytes than asked (strace's retval= would skip the call, and
// lose its bytes). CLIPDUMP_SHIM says what, at which occurrence:
//
//   count=FILE       nothing fails: at the end, each kind's count of calls
//                    goes to FILE, one "KIND COUNT" line each
//   malloc=N         the Nth allocation (malloc, calloc, realloc) fails
//   short=KIND:N     the Nth call of KIND moves at most half of what it
//                    was asked (one byte at least), once
//
// KIND is one of read, write, writev, recv, recvmsg, sendmsg, splice,
// vmsplice, sendfile, copy_file_range, pread. Only calls through the C library are
// seen: the tool's own and its libraries'.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
}

namespace {

enum Kind {
    kMalloc,
    kRead,
    kWrite,
    kWritev,
    kRecv,
    kRecvmsg,
    kSendmsg,
    kSplice,
    kVmsplice,
    kSendfile,
    kCopyFileRange,
    kPread,
    kKinds
};
const char* const kNames[kKinds] = {"malloc", "read",     "write",    "writev",          "recv", "recvmsg", "sendmsg",
                                    "splice", "vmsplice", "sendfile", "copy_file_range", "pread"};

std::atomic<long> g_counts[kKinds];
int g_kind = -1;  // the kind to fail or shorten; -1 for none
long g_when = 0;  // at which of its calls
bool g_ready = false;
const char* g_count_file = nullptr;

void Report() {
    if (g_count_file == nullptr) return;
    FILE* file = std::fopen(g_count_file, "w");
    if (file == nullptr) return;
    for (int kind = 0; kind < kKinds; ++kind) std::fprintf(file, "%s %ld\n", kNames[kind], g_counts[kind].load());
    std::fclose(file);
}

__attribute__((constructor)) void Configure() {
    const char* setting = std::getenv("CLIPDUMP_SHIM");
    if (setting != nullptr) {
        if (std::strncmp(setting, "count=", 6) == 0) {
            g_count_file = setting + 6;
            std::atexit(Report);
        } else if (std::strncmp(setting, "malloc=", 7) == 0) {
            g_kind = kMalloc;
            g_when = std::atol(setting + 7);
        } else if (std::strncmp(setting, "short=", 6) == 0) {
            const char* colon = std::strchr(setting + 6, ':');
            for (int kind = 1; colon != nullptr && kind < kKinds; ++kind) {
                if (std::strncmp(setting + 6, kNames[kind], colon - (setting + 6)) == 0 &&
                    kNames[kind][colon - (setting + 6)] == '\0') {
                    g_kind = kind;
                    g_when = std::atol(colon + 1);
                }
            }
        }
    }
    g_ready = true;
}

// Whether this call of `kind` is the one chosen.
bool Chosen(Kind kind) {
    if (!g_ready) return false;
    const long number = ++g_counts[kind];
    return kind == g_kind && number == g_when;
}

size_t Shorter(size_t count) { return count > 1 ? count / 2 : count; }

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return Chosen(kMalloc) ? nullptr : __libc_malloc(size); }
void* calloc(size_t count, size_t size) { return Chosen(kMalloc) ? nullptr : __libc_calloc(count, size); }
void* realloc(void* memory, size_t size) { return Chosen(kMalloc) ? nullptr : __libc_realloc(memory, size); }

ssize_t read(int fd, void* buffer, size_t count) {
    static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
    return next(fd, buffer, Chosen(kRead) ? Shorter(count) : count);
}

ssize_t write(int fd, const void* buffer, size_t count) {
    static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
    return next(fd, buffer, Chosen(kWrite) ? Shorter(count) : count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return next(fd, buffer, Chosen(kPread) ? Shorter(count) : count, offset);
}
ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) { return pread(fd, buffer, count, offset); }

ssize_t recv(int fd, void* buffer, size_t count, int flags) {
    static const auto next = Next<ssize_t (*)(int, void*, size_t, int)>("recv");
    return next(fd, buffer, Chosen(kRecv) ? Shorter(count) : count, flags);
}

// A vector shortened: its first buffer alone, at most half of it where it
// is the only one.
ssize_t writev(int fd, const iovec* vector, int count) {
    static const auto next = Next<ssize_t (*)(int, const iovec*, int)>("writev");
    if (!Chosen(kWritev) || count == 0) return next(fd, vector, count);
    iovec first = vector[0];
    if (count == 1) first.iov_len = Shorter(first.iov_len);
    return next(fd, &first, 1);
}

ssize_t recvmsg(int fd, msghdr* message, int flags) {
    static const auto next = Next<ssize_t (*)(int, msghdr*, int)>("recvmsg");
    if (!Chosen(kRecvmsg) || message->msg_iovlen == 0) return next(fd, message, flags);
    const size_t kept = message->msg_iovlen;
    const size_t length = message->msg_iov[0].iov_len;
    message->msg_iovlen = 1;
    message->msg_iov[0].iov_len = kept == 1 ? Shorter(length) : length;
    const ssize_t got = next(fd, message, flags);
    message->msg_iovlen = kept;
    message->msg_iov[0].iov_len = length;
    return got;
}

ssize_t sendmsg(int fd, const msghdr* message, int flags) {
    static const auto next = Next<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
    if (!Chosen(kSendmsg) || message->msg_iovlen == 0) return next(fd, message, flags);
    msghdr shorter = *message;
    iovec first = message->msg_iov[0];
    if (message->msg_iovlen == 1) first.iov_len = Shorter(first.iov_len);
    shorter.msg_iov = &first;
    shorter.msg_iovlen = 1;
    return next(fd, &shorter, flags);
}

ssize_t splice(int in, loff_t* in_offset, int out, loff_t* out_offset, size_t count, unsigned flags) {
    static const auto next = Next<ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned)>("splice");
    return next(in, in_offset, out, out_offset, Chosen(kSplice) ? Shorter(count) : count, flags);
}

// As writev: the first buffer alone, at most half of it where it is the
// only one.
ssize_t vmsplice(int out, const iovec* vector, size_t count, unsigned flags) {
    static const auto next = Next<ssize_t (*)(int, const iovec*, size_t, unsigned)>("vmsplice");
    if (!Chosen(kVmsplice) || count == 0) return next(out, vector, count, flags);
    iovec first = vector[0];
    if (count == 1) first.iov_len = Shorter(first.iov_len);
    return next(out, &first, 1, flags);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
    static const auto next = Next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile");
    return next(out, in, offset, Chosen(kSendfile) ? Shorter(count) : count);
}
ssize_t sendfile64(int out, int in, off_t* offset, size_t count) { return sendfile(out, in, offset, count); }

ssize_t copy_file_range(int in, loff_t* in_offset, int out, loff_t* out_offset, size_t count, unsigned flags) {
    static const auto next = Next<ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned)>("copy_file_range");
    return next(in, in_offset, out, out_offset, Chosen(kCopyFileRange) ? Shorter(count) : count, flags);
}

}  // extern "C"
