// clipdump: writes the text on the clipboard to standard output.
//
// Arguments are ignored and standard input is not read. Exit status 0 when
// the clipboard was opened, 255 when it could not be.
#include "dump.h"
#include "io/standard_handle.h"
#include "io/text_stream.h"
#include "platform/system_clipboard.h"

int main() {
    using namespace clipdump;
    io::PrepareStandardHandles();
    io::StandardHandle out_handle(io::StandardStream::kOutput);
    io::StandardHandle err_handle(io::StandardStream::kError);
    // Where the stream translates, its buffer is static, set up at run
    // time: its pages are touched only as far as a text fills them, where
    // a stack frame of its size would be probed page by page at every
    // start, and a constant one would be stored in the exe.
    static io::TextStream<io::StandardHandle> out(out_handle);
    // Standard error carries one short message at most.
    io::TextStream<io::StandardHandle, 64> err(err_handle);
    SystemClipboard clipboard(kStuckCallEndings);
    return DumpClipboardText(clipboard, out, err);
}
