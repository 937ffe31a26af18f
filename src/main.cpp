// clipdump: writes the text on the clipboard to standard output.
//
// Arguments are ignored and standard input is not read. Exit status 0 when
// the clipboard was opened, 255 when it could not be.
#include "dump.h"
#include "io/standard_handle.h"
#include "io/text_stream.h"
#include "platform/clipboard.h"

int main() {
    using namespace clipdump;
    io::PrepareStandardHandles();
    io::StandardHandle out_handle(io::StandardStream::kOutput);
    io::StandardHandle err_handle(io::StandardStream::kError);
    io::TextStream out(out_handle);
    io::TextStream err(err_handle);
    SystemClipboard clipboard;
    return DumpClipboardText(clipboard, out, err);
}
