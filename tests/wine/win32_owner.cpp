// A Windows program that puts a short text on the clipboard as CF_TEXT and
// holds it, for reading the clipboard of a Wine program from Linux through
// Wine's bridge to the X server's CLIPBOARD selection.
//
//   clipdump_win32_owner.exe TEXT
//
// Prints "ready" once the clipboard holds TEXT, then waits until killed.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TEXT\n", argv[0]);
        return 2;
    }
    const std::size_t size = std::strlen(argv[1]) + 1;
    // On Wine an open clipboard with no window does not keep another
    // program out: own it from a window of this program's.
    HWND window =
        CreateWindowExA(0, "STATIC", "clipdump owner", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (window == nullptr || block == nullptr || !OpenClipboard(window)) return 1;
    CopyMemory(GlobalLock(block), argv[1], size);
    GlobalUnlock(block);
    EmptyClipboard();
    const bool set = SetClipboardData(CF_TEXT, block) != nullptr;
    CloseClipboard();
    if (!set) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    return 0;
}
