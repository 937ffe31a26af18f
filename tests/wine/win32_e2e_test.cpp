// The built clipdump.exe against the real Windows clipboard (under Wine, the
// clipboard that its server keeps). This program puts text on the clipboard
// itself, holds it open from a window of its own, and runs clipdump.exe with
// its standard handles on pipes, a file or nothing at all.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "translated.h"

namespace {

using namespace std::string_literals;

using clipdump::reference::Translated;

std::string Directory(const std::string& path) { return path.substr(0, path.find_last_of("\\/")); }

// clipdump.exe is built at the top of the build tree, two directories above
// this test program (tests\wine\).
std::string ClipdumpPath() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return Directory(Directory(Directory(std::string(path, n)))) + "\\clipdump.exe";
}

// A hidden window to own the clipboard with. On Wine an open clipboard with
// no window does not keep another program out, so the holder needs one.
class ClipboardWindow {
public:
    ClipboardWindow()
        : window_(
              CreateWindowExA(0, "STATIC", "clipdump test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
    ~ClipboardWindow() { DestroyWindow(window_); }
    HWND get() const { return window_; }

private:
    HWND window_;
};

// Replaces the clipboard's content with `bytes` as one block in `format`;
// with no format at all, leaves it empty.
void SetClipboard(HWND owner, UINT format, const std::string& bytes) {
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    if (format != 0) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        ASSERT_NE(block, nullptr);
        if (!bytes.empty()) CopyMemory(GlobalLock(block), bytes.data(), bytes.size());
        GlobalUnlock(block);
        EXPECT_NE(SetClipboardData(format, block), nullptr);
    }
    CloseClipboard();
}

std::string ReadAll(HANDLE handle) {
    std::string bytes;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &n, nullptr) && n != 0) bytes.append(buffer, n);
    return bytes;
}

enum class Output { kPipe, kFile, kNone, kBrokenPipe };

struct ClipdumpRun {
    DWORD status = 0;
    std::string out;
    std::string err;
    bool finished = false;
    double seconds = 0;  // from its start to its end
};

// Runs clipdump.exe with `arguments` and waits, at most 20 s, for its end.
ClipdumpRun RunClipdump(const std::string& arguments = "", Output output = Output::kPipe,
                        const std::string& file = "") {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    CreatePipe(&err_read, &err_write, &inherit, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    if (output == Output::kPipe || output == Output::kBrokenPipe) {
        CreatePipe(&out_read, &out_write, &inherit, 0);
        SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
        if (output == Output::kBrokenPipe) {
            CloseHandle(out_read);
            out_read = nullptr;
        }
    } else if (output == Output::kFile) {
        out_write = CreateFileA(file.c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, 0, nullptr);
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = out_write;  // null for Output::kNone
    startup.hStdError = err_write;
    std::string command_line = "clipdump.exe" + (arguments.empty() ? "" : " " + arguments);
    PROCESS_INFORMATION process{};
    const std::string exe = ClipdumpPath();
    ClipdumpRun run;
    const ULONGLONG start_ms = GetTickCount64();
    if (!CreateProcessA(exe.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start " << exe << ": error " << GetLastError();
        return run;
    }
    if (out_write) CloseHandle(out_write);
    CloseHandle(err_write);
    if (out_read) run.out = ReadAll(out_read);
    run.err = ReadAll(err_read);
    run.finished = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
    run.seconds = static_cast<double>(GetTickCount64() - start_ms) / 1000;
    if (!run.finished) TerminateProcess(process.hProcess, 1);
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    if (out_read) CloseHandle(out_read);
    CloseHandle(err_read);
    return run;
}

class Win32EndToEnd : public ::testing::Test {
protected:
    ClipboardWindow window_;
};

struct TextCase {
    const char* name;
    UINT format;
    std::string block;  // the clipboard's block, byte for byte
    std::string out;
    bool large = false;  // instead: LargeText() and its NUL
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Several MiB: past what a 16-bit count or a small fixed buffer could hold.
// Made when a test first needs it, not while the tests are listed.
const std::string& LargeText() {
    static const std::string text = [] {
        std::string lines;
        for (int i = 0; lines.size() < (6 << 20); ++i) lines += "line " + std::to_string(i) + " \xe9\r\n\n";
        return lines;
    }();
    return text;
}

class Win32Text : public Win32EndToEnd, public ::testing::WithParamInterface<TextCase> {};

TEST_P(Win32Text, WritesTheTextExactly) {
    const TextCase& c = GetParam();
    SetClipboard(window_.get(), c.format, c.large ? LargeText() + '\0' : c.block);
    const ClipdumpRun run = RunClipdump();
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.out, c.large ? Translated(LargeText()) : c.out);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Clipboard, Win32Text,
    ::testing::Values(TextCase{"Abc", CF_TEXT, "abc\0"s, "abc"},
                      TextCase{"LineEnds", CF_TEXT, "one\ntwo\r\nthree\n\n\0"s, "one\r\ntwo\r\r\nthree\r\n\r\n"},
                      TextCase{"HighBytes", CF_TEXT, "\x80\xe9\xff caf\xc3\xa9\0"s, "\x80\xe9\xff caf\xc3\xa9"},
                      TextCase{"BytesAfterNul", CF_TEXT, "ab\0cd\n\0"s, "ab"},
                      TextCase{"FirstByteNul", CF_TEXT, "\0abc\0"s, ""}, TextCase{"Large", CF_TEXT, "", "", true},
                      TextCase{"UnicodeOnly", CF_UNICODETEXT, "h\0i\0\n\0\0\0"s, "hi\r\n"},
                      TextCase{"Empty", 0, "", ""}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// The bytes of the clipboard's CF_TEXT block, as the system holds it.
std::string ClipboardBlock(HWND owner) {
    std::string bytes;
    if (!OpenClipboard(owner)) return bytes;
    if (HANDLE block = GetClipboardData(CF_TEXT)) {
        if (const void* data = GlobalLock(block)) {
            bytes.assign(static_cast<const char*>(data), GlobalSize(block));
            GlobalUnlock(block);
        }
    }
    CloseClipboard();
    return bytes;
}

// A block with no NUL at all ends with the block: the output is the block
// as the clipboard holds it, up to its first NUL if it has one. (Wine makes
// the last byte of a CF_TEXT block a NUL as it stores it, so there the last
// letter is lost before the tool sees the block.)
TEST_F(Win32EndToEnd, TextWithoutNulEndsWithTheBlock) {
    SetClipboard(window_.get(), CF_TEXT, "abc");
    const std::string block = ClipboardBlock(window_.get());
    ASSERT_EQ(block.substr(0, 2), "ab") << "the system changed the block otherwise";
    const ClipdumpRun run = RunClipdump();
    EXPECT_EQ(run.status, 0u);
    EXPECT_EQ(run.out, block.substr(0, block.find('\0')));
    EXPECT_EQ(run.err, "");
}

// One attempt, and the report: no wait for the holder to let go. Timed
// against a run that reads the same clipboard, which takes as long to
// start and to end; a retry for seconds would show.
TEST_F(Win32EndToEnd, HeldClipboardIsReportedAtOnce) {
    ASSERT_NE(window_.get(), nullptr);
    SetClipboard(window_.get(), CF_TEXT, "abc\0"s);
    double read_seconds = RunClipdump().seconds;
    read_seconds = std::min(read_seconds, RunClipdump().seconds);
    ASSERT_TRUE(OpenClipboard(window_.get()));
    const ClipdumpRun run = RunClipdump();
    CloseClipboard();
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.status, 255u);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Can't Open Clipboard.\r\n");
    EXPECT_LT(run.seconds, read_seconds + 1.5) << "a read took " << read_seconds << " s";
}

TEST_F(Win32EndToEnd, ArgumentsChangeNothing) {
    SetClipboard(window_.get(), CF_TEXT, "same\nbytes\0"s);
    for (const std::string& arguments :
         {"-o"s, "/? --help -h"s, "\"a b\" \"c\\\" d\" \\\\server\\share"s, std::string(20000, 'x')}) {
        const ClipdumpRun run = RunClipdump(arguments);
        EXPECT_EQ(run.status, 0u);
        EXPECT_EQ(run.out, "same\r\nbytes");
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(Win32EndToEnd, FileGetsTheSameBytesAsAPipe) {
    SetClipboard(window_.get(), CF_TEXT, LargeText() + '\0');
    char directory[MAX_PATH];
    GetTempPathA(MAX_PATH, directory);
    const std::string path = std::string(directory) + "clipdump_out.txt";
    const ClipdumpRun run = RunClipdump("", Output::kFile, path);
    EXPECT_EQ(run.status, 0u);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(ReadAll(file), Translated(LargeText()));
    CloseHandle(file);
    DeleteFileA(path.c_str());
}

TEST_F(Win32EndToEnd, OutputThatCannotBeWrittenEndsQuietly) {
    SetClipboard(window_.get(), CF_TEXT, LargeText() + '\0');
    for (const Output output : {Output::kNone, Output::kBrokenPipe}) {
        const ClipdumpRun run = RunClipdump("", output);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.status, 0u);
        EXPECT_EQ(run.err, "");
    }
}

// What the exe's Properties show, read as Windows reads it.
TEST(Win32Exe, CarriesItsVersionInformation) {
    const std::string exe = ClipdumpPath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &ignored);
    ASSERT_NE(size, 0u) << "no version information";
    std::string info(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, info.data()));
    const auto value = [&](const char* name) {
        char* text = nullptr;
        UINT length = 0;
        const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
        return VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) && text
                   ? std::string(text)
                   : std::string();
    };
    EXPECT_EQ(value("ProductName"), "clipdump");
    EXPECT_EQ(value("ProductVersion"), CLIPDUMP_VERSION);
    EXPECT_EQ(value("FileVersion"), CLIPDUMP_VERSION);
    EXPECT_NE(value("FileDescription"), "");
    EXPECT_EQ(value("LegalCopyright"), "Copyright (c) 2026 the clipdump authors");
}

}  // namespace
