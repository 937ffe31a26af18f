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

#if !defined(_WIN32)
    // Moves up to `size` bytes of `file` from `offset` on to the handle
    // without passing them through the program: splice into a pipe,
    // copy_file_range into a file, sendfile into anything else that takes
    // it. Returns how many it took, at least one; 0 when no way serves
    // this handle (a terminal, a file opened for appending, a system that
    // refuses them all), from then on, with nothing taken: the caller
    // writes the bytes instead; or -1 on a failure that retrying would not
    // mend, as WriteSome.
    long SendSome(int file, std::uint64_t offset, std::size_t size);
    // Hands a pipe up to `size` bytes (size > 0) at `data` by reference to
    // their pages (vmsplice), which must never be written again while the
    // process lives; the reader then copies them once, from there. Returns
    // how many it took, at least one; 0 where the handle is no pipe or the
    // system refuses, from then on, with nothing taken; or -1 as WriteSome.
    long LendSome(const char* data, std::size_t size);
    // Closes the descriptor: its reader sees the end of the output. Nothing
    // is opened after it, which could take its number.
    void Close();

private:
    enum class Way { kUnknown, kSplice, kCopyFileRange, kSendfile, kNone };
    // The way from a file, found on first use; a pipe is enlarged then.
    Way WayOut();

    Way way_ = Way::kUnknown;
    bool lends_ = true;
#else
private:
#endif
    std::intptr_t native_;  // a file descriptor, or a Win32 HANDLE
};

#if !defined(_WIN32)
// Points standard error at /dev/null while it lives, for calls into a
// library that would write there itself.
class StandardErrorHidden {
public:
    StandardErrorHidden();
    ~StandardErrorHidden();
    StandardErrorHidden(const StandardErrorHidden&) = delete;
    StandardErrorHidden& operator=(const StandardErrorHidden&) = delete;

    // A descriptor of what standard error was, for a watchdog's last words.
    int was() const { return saved_; }

private:
    int saved_;  // STDERR_FILENO where it could not be hidden
};
#endif

}  // namespace clipdump::io
