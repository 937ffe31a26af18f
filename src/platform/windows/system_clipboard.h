// The clipboard on Windows: the system's own, through the Win32 clipboard
// and global-memory functions, called just as the dump names them. Windows
// keeps the clipboard's state itself: the backend holds none.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/clipboard.h"

namespace clipdump {

class SystemClipboard {
public:
    // A block of the process heap; HeapFree releases it when the copy goes.
    class TextCopy {
    public:
        TextCopy() = default;
        TextCopy(TextCopy&& other) noexcept
            : memory_(std::exchange(other.memory_, nullptr)), size_(std::exchange(other.size_, 0)) {}
        TextCopy& operator=(TextCopy&& other) noexcept {
            std::swap(memory_, other.memory_);
            std::swap(size_, other.size_);
            return *this;
        }
        ~TextCopy();

        std::uint32_t size() const { return size_; }
        // The copy is in memory: all of the rest at once.
        io::TextPiece Read(std::uint32_t offset) const { return {memory_ + offset, size_ - offset}; }

    private:
        friend class SystemClipboard;
        TextCopy(char* memory, std::uint32_t size) : memory_(memory), size_(size) {}

        char* memory_ = nullptr;
        std::uint32_t size_ = 0;
    };

    // Every Win32 call here returns: nothing has to end a stuck one.
    explicit SystemClipboard(const StuckCallEndings&) {}
    SystemClipboard(const SystemClipboard&) = delete;
    SystemClipboard& operator=(const SystemClipboard&) = delete;

    bool OpenClipboard();
    ClipboardHandle GetClipboardData(ClipboardFormat format);
    std::uint32_t GlobalSize(ClipboardHandle handle);
    const void* GlobalLock(ClipboardHandle handle);
    void GlobalUnlock(ClipboardHandle handle);
    void CloseClipboard();
    TextCopy HeapCopy(const void* block, std::uint32_t size);
};

static_assert(ClipboardApi<SystemClipboard>);

}  // namespace clipdump
