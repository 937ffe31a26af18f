#include "dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace clipdump {
namespace {

using Log = std::vector<std::string>;

// What the fake clipboard holds and which of its operations fail.
struct Script {
    bool open_fails = false;
    bool has_text = true;
    std::string_view block;  // the whole text block, bytes after any NUL included
    bool lock_fails = false;
    bool alloc_fails = false;
    // How many bytes of a copy Read hands out at once, as a clipboard that
    // reads its copies through a file hands them out in pieces; and from
    // which offset on it hands out none, as a file that fails to be read.
    std::uint32_t piece = UINT32_MAX;
    std::uint32_t unreadable_from = UINT32_MAX;
    // The file where the copy's bytes lie too, as a memory file's do; -1 for
    // none.
    int file = -1;
};

// The fake's private copy: a heap block of exactly its size, which logs its
// release as HeapFree.
class FakeCopy {
public:
    FakeCopy() = default;
    FakeCopy(const void* block, std::uint32_t size, const Script& script, Log& log)
        : bytes_(std::make_unique<char[]>(size)), size_(size), script_(&script), log_(&log) {
        std::memcpy(bytes_.get(), block, size);
    }
    FakeCopy(FakeCopy&&) = default;
    FakeCopy& operator=(FakeCopy&&) = default;
    ~FakeCopy() {
        if (bytes_ != nullptr) log_->push_back("HeapFree");
    }

    std::uint32_t size() const { return size_; }
    io::TextPiece Read(std::uint32_t offset) {
        EXPECT_LT(offset, size_);
        if (offset >= script_->unreadable_from) return {bytes_.get(), 0};
        return {bytes_.get() + offset, std::min(script_->piece, size_ - offset), script_->file, offset};
    }

private:
    std::unique_ptr<char[]> bytes_;
    std::uint32_t size_ = 0;
    const Script* script_ = nullptr;
    Log* log_ = nullptr;
};

// A clipboard that follows a script and logs every call. Its block and the
// copies it hands out are heap blocks of exactly their size, so that the
// sanitizers catch any read past either. Closing it overwrites the block, as
// another program might change the clipboard once it is free again.
class FakeClipboard {
public:
    using TextCopy = FakeCopy;

    FakeClipboard(const Script& script, Log& log)
        : script_(script), log_(log), block_(std::make_unique<char[]>(script.block.size())) {
        if (!script.block.empty()) std::memcpy(block_.get(), script.block.data(), script.block.size());
    }

    bool OpenClipboard() {
        log_.push_back("OpenClipboard");
        return !script_.open_fails;
    }
    ClipboardHandle GetClipboardData(ClipboardFormat format) {
        log_.push_back("GetClipboardData(" + std::to_string(format) + ")");
        return script_.has_text ? &block_ : nullptr;
    }
    std::uint32_t GlobalSize(ClipboardHandle handle) {
        log_.push_back("GlobalSize");
        EXPECT_EQ(handle, &block_);
        return static_cast<std::uint32_t>(script_.block.size());
    }
    const void* GlobalLock(ClipboardHandle handle) {
        log_.push_back("GlobalLock");
        EXPECT_EQ(handle, &block_);
        return script_.lock_fails ? nullptr : block_.get();
    }
    void GlobalUnlock(ClipboardHandle handle) {
        log_.push_back("GlobalUnlock");
        EXPECT_EQ(handle, &block_);
    }
    void CloseClipboard() {
        log_.push_back("CloseClipboard");
        std::memset(block_.get(), 'X', script_.block.size());
    }
    FakeCopy HeapCopy(const void* block, std::uint32_t size) {
        log_.push_back("HeapCopy(" + std::to_string(size) + ")");
        EXPECT_EQ(block, block_.get());
        if (script_.alloc_fails) return {};
        return {block, size, script_, log_};
    }

private:
    const Script& script_;
    Log& log_;
    std::unique_ptr<char[]> block_;
};

// A stream that logs each run handed to it, by name and content (and the
// file and offset where it lies too, where it does), and its end; from its
// `fails_from`th run on (counting from 1), the handle behind it fails.
class FakeStream {
public:
    FakeStream(const char* name, Log& log, int fails_from = 0) : name_(name), log_(log), fails_from_(fails_from) {}
    bool Write(const io::TextPiece& piece) {
        const std::string where =
            piece.file >= 0 ? std::to_string(piece.file) + "@" + std::to_string(piece.offset) + ":" : "";
        log_.push_back(name_ + ".Write(" + where + std::string(piece.data, piece.size) + ")");
        ++runs_;
        return fails_from_ == 0 || runs_ < fails_from_;
    }
    void End() { log_.push_back(name_ + ".End"); }

private:
    std::string name_;
    Log& log_;
    int fails_from_;
    int runs_ = 0;
};

struct DumpCase {
    const char* name;
    Script script;
    Log calls;  // in order, the output included
    int status;
};

void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class DumpTest : public testing::TestWithParam<DumpCase> {};

TEST_P(DumpTest, CallsInOrderAndEndsWithStatus) {
    const DumpCase& c = GetParam();
    Log log;
    FakeClipboard clipboard(c.script, log);
    FakeStream out("out", log);
    FakeStream err("err", log);

    EXPECT_EQ(DumpClipboardText(clipboard, out, err), c.status);
    EXPECT_EQ(log, c.calls);
}

using namespace std::string_view_literals;

const Log kCopied = {"OpenClipboard", "GetClipboardData(1)", "GlobalSize", "GlobalLock"};

Log Then(Log calls, std::initializer_list<std::string> more) {
    calls.insert(calls.end(), more);
    return calls;
}

INSTANTIATE_TEST_SUITE_P(
    Dump, DumpTest,
    testing::Values(
        DumpCase{"OpenFails", {.open_fails = true}, {"OpenClipboard", "err.Write(Can't Open Clipboard.\n)"}, 255},
        DumpCase{
            "NoText", {.has_text = false}, {"OpenClipboard", "GetClipboardData(1)", "CloseClipboard", "out.End"}, 0},
        DumpCase{
            "LockFails", {.block = "abc\0"sv, .lock_fails = true}, Then(kCopied, {"CloseClipboard", "out.End"}), 0},
        DumpCase{"EmptyBlock", {.block = ""}, Then(kCopied, {"GlobalUnlock", "CloseClipboard", "out.End"}), 0},
        DumpCase{"AllocationFails",
                 {.block = "abc\0"sv, .alloc_fails = true},
                 Then(kCopied, {"HeapCopy(4)", "GlobalUnlock", "CloseClipboard", "out.End"}),
                 0},
        DumpCase{
            "Text",
            {.block = "abc\0"sv},
            Then(kCopied, {"HeapCopy(4)", "GlobalUnlock", "CloseClipboard", "out.Write(abc)", "out.End", "HeapFree"}),
            0},
        DumpCase{
            "BytesAfterTheNul",
            {.block = "ab\0cd\0\0"sv},
            Then(kCopied, {"HeapCopy(7)", "GlobalUnlock", "CloseClipboard", "out.Write(ab)", "out.End", "HeapFree"}),
            0},
        DumpCase{
            "NoNulAtAll",
            {.block = "abc"},
            Then(kCopied, {"HeapCopy(3)", "GlobalUnlock", "CloseClipboard", "out.Write(abc)", "out.End", "HeapFree"}),
            0},
        DumpCase{"FirstByteNul",
                 {.block = "\0abc"sv},
                 Then(kCopied, {"HeapCopy(4)", "GlobalUnlock", "CloseClipboard", "out.Write()", "out.End", "HeapFree"}),
                 0},
        DumpCase{"LineEndsAndHighBytesUntouched",
                 {.block = "a\r\n\xe9\xff\n\0"sv},
                 Then(kCopied, {"HeapCopy(7)", "GlobalUnlock", "CloseClipboard", "out.Write(a\r\n\xe9\xff\n)",
                                "out.End", "HeapFree"}),
                 0}),
    [](const testing::TestParamInfo<DumpCase>& info) { return std::string(info.param.name); });

// Piece by piece, the text still ends at its first NUL, wherever that falls,
// and at the first piece that could not be written or read: the output is
// then the text's beginning, with no hole in it. Pieces that lie in a file
// too are handed on with their file and offsets. The
// output is ended however the text ended.
TEST(DumpInPieces, WritesUpToTheFirstNulOrFailure) {
    struct Case {
        std::string_view block;
        std::uint32_t piece;
        Log writes;
        int fails_from = 0;
        std::uint32_t unreadable_from = UINT32_MAX;
        int file = -1;
    };
    for (const Case& c : std::vector<Case>{
             {"abc\0def"sv, 2, {"out.Write(ab)", "out.Write(c)"}},
             {"abcd", 3, {"out.Write(abc)", "out.Write(d)"}},
             {"ab\0cd"sv, 2, {"out.Write(ab)", "out.Write()"}},
             {"\0ab"sv, 8, {"out.Write()"}},
             {"abc\0"sv, 100, {"out.Write(abc)"}},
             {"abcdefgh", 2, {"out.Write(ab)"}, 1},
             {"abcdefgh", 2, {"out.Write(ab)", "out.Write(cd)"}, 2},
             {"abcdefgh", 2, {"out.Write(ab)", "out.Write(cd)"}, 0, 4},
             {"abcdefgh", 8, {}, 0, 0},
             {"abc\0def"sv, 2, {"out.Write(7@0:ab)", "out.Write(7@2:c)"}, 0, UINT32_MAX, 7},
             {"abcdefgh", 3, {"out.Write(7@0:abc)", "out.Write(7@3:def)"}, 2, UINT32_MAX, 7},
         }) {
        Log log;
        const Script script{.block = c.block, .piece = c.piece, .unreadable_from = c.unreadable_from, .file = c.file};
        FakeClipboard clipboard(script, log);
        FakeStream out("out", log, c.fails_from);
        FakeStream err("err", log);
        EXPECT_EQ(DumpClipboardText(clipboard, out, err), kStatusOpened);
        Log writes;
        for (const std::string& call : log) {
            if (call.rfind("out.", 0) == 0) writes.push_back(call);
        }
        Log expected = c.writes;
        expected.push_back("out.End");
        EXPECT_EQ(writes, expected) << c.block.size() << " bytes, " << c.piece << " at a time";
    }
}

}  // namespace
}  // namespace clipdump
