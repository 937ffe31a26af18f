// The clipboard on Linux: the Wayland compositor's, read through a
// data-control protocol, where one can be reached that offers it; else the
// X server's CLIPBOARD selection. Each is tried once.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/clipboard.h"
#include "platform/linux/clipboards.h"
#include "platform/linux/memory/c_heap.h"
#include "platform/linux/memory/huge_pages.h"
#include "platform/linux/memory/memory_file.h"
#include "platform/linux/wait/watchdog.h"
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

// A compositor that does not answer in time counts as none, and X11 is
// tried next: the tool's own waits see to that, and should a call hold the
// run past them all the same, the watchdog interrupts it.
platform::WaylandClipboard* OpenWayland(const platform::TextRoom& room) {
    const Watchdog watchdog({.status = kStatusNotOpened, .interrupts = true});
    return platform::OpenWaylandClipboard(room);
}

// An X server that cannot be connected to in time is a clipboard that
// cannot be opened; the watchdog says so, should libxcb not return.
platform::X11Clipboard* OpenX11(const platform::TextRoom& room) {
    const int error_fd = HideStandardError();
    platform::X11Clipboard* x11;
    {
        const Watchdog watchdog({kStatusNotOpened, kCantOpenMessage, error_fd});
        x11 = platform::OpenX11Clipboard(room);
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
    // The longest text that the run's limits leave room for, read from them
    // once a text is long enough to need it.
    const platform::TextRoom room = platform::TextRoom::OfThisRun();
    Session opened{OpenWayland(room), nullptr, {}};
    if (opened.wayland == nullptr) opened.x11 = OpenX11(room);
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

// A private copy mapped from the block's memory file (see memory_file.h);
// a copy of a block on the heap needs nothing kept.
struct SystemClipboard::Copy {
    platform::PrivateCopy mapped;
};

// A block in a memory file is mapped again, copy-on-write, which costs
// neither time nor memory; a block on the heap (a short X11 text, or a
// text that no memory file could take) is allocated and copied.
void* SystemClipboard::HeapCopy(const void* block, std::uint32_t size) {
    if (session_ != nullptr && session_->text.data == block && copy_ == nullptr) {
        platform::PrivateCopy mapped = platform::PrivateCopy::Of(session_->text, size);
        if (mapped.data() != nullptr) {
            copy_ = platform::CNew<Copy>(Copy{mapped});
            if (copy_ != nullptr) return mapped.data();
            mapped.Release();
        }
    }
    void* memory = std::malloc(size);
    if (memory == nullptr) return nullptr;
    platform::PreferHugePages(memory, size);
    std::memcpy(memory, block, size);
    return memory;
}

CopyPiece SystemClipboard::ReadCopy(const void* copy, std::uint32_t size, std::uint32_t offset) {
    if (copy_ != nullptr && copy == copy_->mapped.data()) return copy_->mapped.At(offset);
    return {static_cast<const char*>(copy) + offset, size - offset};
}

void SystemClipboard::HeapFree(void* memory) {
    if (copy_ != nullptr && memory == copy_->mapped.data()) {
        copy_->mapped.Release();
        platform::CDelete(copy_);
        copy_ = nullptr;
        return;
    }
    std::free(memory);
}

}  // namespace clipdump
