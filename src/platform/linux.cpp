// The clipboard on Linux: the Wayland compositor's, read through a
// data-control protocol, where one can be reached that offers it; else the
// X server's CLIPBOARD selection. Each is tried once.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/c_heap.h"
#include "platform/clipboard.h"
#include "platform/huge_pages.h"
#include "platform/linux_clipboards.h"
#include "platform/watchdog.h"
#include "status.h"

namespace clipdump {

using platform::BlockView;
using platform::Watchdog;

namespace {

// Points standard error at /dev/null, and returns a descriptor of what it
// was, for RestoreStandardError: libxcb writes a refusing server's reason
// there itself, and the tool's one message must be all that it holds.
int HideStandardError() {
    const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || null_fd < 0 || dup2(null_fd, STDERR_FILENO) < 0) {
        if (saved >= 0) close(saved);
        if (null_fd >= 0) close(null_fd);
        return STDERR_FILENO;
    }
    close(null_fd);
    return saved;
}

void RestoreStandardError(int saved) {
    if (saved == STDERR_FILENO) return;
    dup2(saved, STDERR_FILENO);
    close(saved);
}

// An X server that cannot be connected to in time is a clipboard that
// cannot be opened; the watchdog says so, should libxcb not return.
platform::X11Clipboard* OpenX11() {
    const int error_fd = HideStandardError();
    platform::X11Clipboard* x11;
    {
        const Watchdog watchdog({kStatusNotOpened, kCantOpenMessage, error_fd});
        x11 = platform::OpenX11Clipboard();
    }
    RestoreStandardError(error_fd);
    return x11;
}

}  // namespace

struct SystemClipboard::Session {
    platform::WaylandClipboard* wayland;
    platform::X11Clipboard* x11;
    BlockView text;  // the handle that GetClipboardData gives out
};

bool SystemClipboard::OpenClipboard() {
    platform::StopInheritedTimers();
    Session opened{platform::OpenWaylandClipboard(), nullptr, {}};
    if (opened.wayland == nullptr) opened.x11 = OpenX11();
    if (opened.wayland == nullptr && opened.x11 == nullptr) return false;
    session_ = platform::CNew<Session>(opened);
    if (session_ == nullptr) {
        platform::CloseWaylandClipboard(opened.wayland);
        platform::CloseX11Clipboard(opened.x11);
        return false;
    }
    return true;
}

ClipboardHandle SystemClipboard::GetClipboardData(ClipboardFormat format) {
    if (session_ == nullptr || format != CF_TEXT) return nullptr;
    // A read that a library holds past its limits ends the run as any
    // other failed read: quietly, with nothing written.
    const Watchdog watchdog({kStatusOpened});
    session_->text = session_->wayland != nullptr ? platform::ReadWaylandText(*session_->wayland)
                                                  : platform::ReadX11Text(*session_->x11);
    return session_->text.data != nullptr ? &session_->text : nullptr;
}

std::uint32_t SystemClipboard::GlobalSize(ClipboardHandle handle) {
    return static_cast<const BlockView*>(handle)->size;
}

const void* SystemClipboard::GlobalLock(ClipboardHandle handle) {
    return static_cast<const BlockView*>(handle)->data;
}

void SystemClipboard::GlobalUnlock(ClipboardHandle) {}  // the block never moves

void SystemClipboard::CloseClipboard() {
    if (session_ == nullptr) return;
    platform::CloseWaylandClipboard(session_->wayland);
    platform::CloseX11Clipboard(session_->x11);
    platform::CDelete(session_);
    session_ = nullptr;
}

namespace {

// The one copy made into a memory file: its mapping, which HeapFree
// unmaps, and the file, which HeapPiece reads.
struct MappedCopy {
    void* data = nullptr;
    std::size_t size = 0;
    int file = -1;
};
MappedCopy g_mapped_copy;

// A copy of the `size` bytes of memory file `file`, made by the kernel into
// a new memory file, which is mapped: no page passes through the process,
// and none is zero-filled first. None (null data) on failure.
MappedCopy CopyOfFile(int file, std::size_t size) {
    const int copy = memfd_create("clipdump-copy", MFD_CLOEXEC);
    if (copy < 0) return {};
    loff_t from = 0;
    loff_t to = 0;
    while (static_cast<std::size_t>(to) < size) {
        if (copy_file_range(file, &from, copy, &to, size - static_cast<std::size_t>(to), 0) <= 0) {
            close(copy);
            return {};
        }
    }
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, copy, 0);
    if (mapping == MAP_FAILED) {
        close(copy);
        return {};
    }
    return {mapping, size, copy};
}

}  // namespace

void* SystemClipboard::HeapAlloc(std::uint32_t size) {
    void* memory = std::malloc(size);
    if (memory != nullptr) platform::PreferHugePages(memory, size);
    return memory;
}

// Only a block in a memory file has the cheaper way.
void* SystemClipboard::HeapCopy(const void* block, std::uint32_t size) {
    const BlockView* text = session_ != nullptr ? &session_->text : nullptr;
    if (text == nullptr || text->data != block || text->file < 0 || size > text->size ||
        g_mapped_copy.data != nullptr) {
        return nullptr;
    }
    g_mapped_copy = CopyOfFile(text->file, size);
    return g_mapped_copy.data;
}

// The mapped copy is read through its file, into one buffer used again and
// again: reading a fresh mapping costs a fault or a miss for every page,
// and where the machine is virtual, each can cost microseconds.
CopyPiece SystemClipboard::HeapPiece(const void* copy, std::uint32_t size, std::uint32_t offset) {
    if (copy == g_mapped_copy.data && g_mapped_copy.file >= 0) {
        static char buffer[256 * 1024];
        const ssize_t count = pread(g_mapped_copy.file, buffer, std::min<std::size_t>(sizeof buffer, size - offset),
                                    static_cast<off_t>(offset));
        if (count > 0) return {buffer, static_cast<std::uint32_t>(count)};
    }
    return {static_cast<const char*>(copy) + offset, size - offset};
}

void SystemClipboard::HeapFree(void* memory) {
    if (memory != nullptr && memory == g_mapped_copy.data) {
        munmap(memory, g_mapped_copy.size);
        close(g_mapped_copy.file);
        g_mapped_copy = {};
        return;
    }
    std::free(memory);
}

}  // namespace clipdump
