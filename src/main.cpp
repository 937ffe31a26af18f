// clipdump: writes the text on the clipboard to standard output.
//
// Arguments are ignored and standard input is not read. Exit status 0 when
// the clipboard was opened, 255 when it could not be.
#include "dump.h"
#include "io/standard_handle.h"
#include "io/text_stream.h"
#include "platform/clipboard.h"

namespace {

using namespace clipdump;

io::StandardHandle g_out_handle(io::StandardStream::kOutput);
io::StandardHandle g_err_handle(io::StandardStream::kError);
// The output's buffer lives in static storage, not on the stack: its pages
// are only touched as far as a text fills them, where a stack frame of its
// size would be probed page by page at every start.
io::TextStream g_out(g_out_handle);
// Standard error carries one short message at most.
io::TextStream<io::StandardHandle, 64> g_err(g_err_handle);

}  // namespace

int main() {
    io::PrepareStandardHandles();
    SystemClipboard clipboard;
    return DumpClipboardText(clipboard, g_out, g_err);
}
