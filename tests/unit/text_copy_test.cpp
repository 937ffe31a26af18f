#include "platform/posix/memory/text_copy.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dump.h"
#include "platform/linux/memory/large_text.h"
#include "platform/linux/memory/text_block.h"

namespace clipdump::platform {
namespace {

constexpr std::size_t kPiece = 256 * 1024;  // what a copy in a file hands out at most

// A text of `length` bytes that differ from piece to piece, with a NUL where
// `nul_at` says, if anywhere.
std::string Text(std::size_t length, std::size_t nul_at = std::string::npos) {
    std::string text(length, 'x');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
    if (nul_at < length) text[nul_at] = '\0';
    return text;
}

// Where a clipboard holds a finished block: in a memory file, in a block
// of its own, or on the heap.
enum class Where { kFile, kBlock, kHeap };

std::string NameOf(Where where) {
    switch (where) {
        case Where::kFile: return "File";
        case Where::kBlock: return "Block";
        case Where::kHeap: return "Heap";
    }
    return "";
}

// A finished block of `text` where a clipboard would hold it.
struct Held {
    Held(const std::string& text, Where where)
        : where(where),
          large(limit, where == Where::kFile ? LargeText::Place::kMemoryFile : LargeText::Place::kPageBlock, 0) {
        if (where == Where::kHeap) {
            EXPECT_TRUE(heap.Append(text.data(), text.size()) && heap.Finish());
            block = heap.view();
        } else {
            EXPECT_TRUE(large.Append(text.data(), text.size()) && large.Finish());
            block = large.view();
            if (!text.empty()) {
                EXPECT_EQ(large.InFile(), where == Where::kFile);
                EXPECT_FALSE(large.OnHeap());
            }
        }
    }
    // The copy, as the block's owner makes it.
    posix::TextCopy Copy(std::uint32_t size) { return where == Where::kHeap ? heap.Copy(size) : large.Copy(size); }
    void Drop() {
        large.Clear();
        heap.Clear();
    }

    Where where;
    TextLimit limit;
    LargeText large;
    TextBlock heap{limit, 1};
    BlockView block;
};

int OpenDescriptors() {
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    while (fds != nullptr && readdir(fds) != nullptr) ++count;
    if (fds != nullptr) closedir(fds);
    return count;
}

// Every byte of the copy, the NUL and any bytes after it included, as the
// copy hands them out, with each piece's size.
std::string ReadAll(posix::TextCopy& copy, std::vector<std::uint32_t>* pieces) {
    std::string bytes;
    while (bytes.size() < copy.size()) {
        const io::TextPiece piece = copy.Read(static_cast<std::uint32_t>(bytes.size()));
        if (piece.size == 0) break;
        pieces->push_back(piece.size);
        bytes.append(piece.data, piece.size);
    }
    return bytes;
}

struct CopyCase {
    std::size_t length;
    Where where;
};

class TextCopyTest : public testing::TestWithParam<CopyCase> {};

// The copy is the block's bytes exactly, and stays so once the block and
// its file are gone, as the copy of a clipboard's block outlives the
// clipboard. A copy in a file comes in pieces of at most 256 KiB; one in
// memory, at most up to its first NUL, which its holder found, and then
// the rest.
TEST_P(TextCopyTest, IsTheBlockAfterTheBlockIsGone) {
    const CopyCase c = GetParam();
    const std::string text = Text(c.length);
    Held held(text, c.where);
    posix::TextCopy copy = held.Copy(held.block.size);
    ASSERT_EQ(copy.size(), text.size() + 1);
    held.Drop();

    std::vector<std::uint32_t> pieces;
    EXPECT_TRUE(ReadAll(copy, &pieces) == text + '\0');
    if (c.where == Where::kFile) {
        EXPECT_EQ(pieces.size(), (text.size() + 1 + kPiece - 1) / kPiece);
        for (const std::uint32_t size : pieces) EXPECT_LE(size, kPiece);
    } else {
        // Up to the NUL, and the NUL.
        const std::vector<std::uint32_t> expected =
            c.length == 0 ? std::vector<std::uint32_t>{1}
                          : std::vector<std::uint32_t>{static_cast<std::uint32_t>(c.length), 1};
        EXPECT_EQ(pieces, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(InFileInBlockAndOnHeap, TextCopyTest,
                         testing::Values(CopyCase{0, Where::kFile}, CopyCase{1, Where::kFile},
                                         CopyCase{kPiece - 1, Where::kFile}, CopyCase{kPiece, Where::kFile},
                                         CopyCase{3 * kPiece + 5, Where::kFile}, CopyCase{0, Where::kHeap},
                                         CopyCase{kPiece, Where::kHeap}, CopyCase{3 * kPiece + 5, Where::kHeap},
                                         CopyCase{1, Where::kBlock}, CopyCase{3 * kPiece + 5, Where::kBlock}),
                         [](const testing::TestParamInfo<CopyCase>& info) {
                             return NameOf(info.param.where) + std::to_string(info.param.length);
                         });

// Written out by the dump, the text ends at its first NUL wherever that
// falls: at a piece's last byte, at the next piece's first, or in the last
// piece of all. A piece of a copy in a file names the file, and where in it
// the piece's bytes lie: what the sink takes from there is the piece. A
// piece said to hold no NUL holds none; one that lasts is in a block of
// its own.
TEST(TextCopyWritten, EndsAtTheFirstNulAcrossPieces) {
    struct Sink {
        Where where;
        std::string bytes;
        bool Write(const io::TextPiece& piece) {
            if (piece.nul_free) {
                EXPECT_EQ(std::memchr(piece.data, '\0', piece.size), nullptr);
            }
            EXPECT_EQ(piece.lasting, where == Where::kBlock);
            if (piece.file < 0) {
                bytes.append(piece.data, piece.size);
                return true;
            }
            std::string sent(piece.size, '\0');
            EXPECT_EQ(pread(piece.file, sent.data(), piece.size, static_cast<off_t>(piece.offset)),
                      static_cast<ssize_t>(piece.size));
            EXPECT_TRUE(sent == std::string(piece.data, piece.size)) << "at " << piece.offset;
            bytes += sent;
            return true;
        }
        void End() {}
    };
    for (const std::size_t nul_at : {kPiece - 1, kPiece, 2 * kPiece + 3, std::size_t{0}}) {
        for (const Where where : {Where::kFile, Where::kBlock, Where::kHeap}) {
            const std::string text = Text(2 * kPiece + 10, nul_at);
            Held held(text, where);
            posix::TextCopy copy = held.Copy(held.block.size);
            Sink out{where};
            WriteClipboardText(copy, out);
            EXPECT_TRUE(out.bytes == text.substr(0, nul_at)) << "NUL at " << nul_at << " " << NameOf(where);
        }
    }
}

// Only what a copy can be made of; and what a copy holds goes with it, or
// with the copy it was moved into, and with nothing else.
TEST(TextCopyOwns, ItsDescriptorAndBytes) {
    const std::string text = Text(1000);
    Held held(text, Where::kFile);
    EXPECT_EQ(held.Copy(0).size(), 0u);
    EXPECT_EQ(held.Copy(held.block.size + 1).size(), 0u);
    EXPECT_EQ(held.Copy(10).size(), 10u);

    const int with_block = OpenDescriptors();
    int with_copy = 0;
    {
        posix::TextCopy first = held.Copy(held.block.size);
        EXPECT_EQ(OpenDescriptors(), with_block + 1);
        posix::TextCopy second = std::move(first);
        EXPECT_EQ(first.size(), 0u);
        EXPECT_EQ(OpenDescriptors(), with_block + 1);
        held.Drop();
        with_copy = OpenDescriptors();
        std::vector<std::uint32_t> pieces;
        EXPECT_TRUE(ReadAll(second, &pieces) == text + '\0');
    }
    EXPECT_EQ(OpenDescriptors(), with_copy - 1);
}

// A block on the heap or of its own is not copied again: its copy is
// the block, taken over, and the block's owner holds nothing after.
TEST(TextCopyOwns, TheBlockItTakes) {
    const std::string text = Text(1000);
    for (const Where where : {Where::kHeap, Where::kBlock}) {
        Held held(text, where);
        posix::TextCopy copy = held.Copy(held.block.size);
        EXPECT_EQ(copy.Read(0).data, held.block.data) << NameOf(where);
        EXPECT_EQ(held.heap.data(), nullptr);
        EXPECT_EQ(held.large.view().data, nullptr);
        EXPECT_EQ(held.Copy(held.block.size).size(), 0u) << "taken twice";
        std::vector<std::uint32_t> pieces;
        EXPECT_TRUE(ReadAll(copy, &pieces) == text + '\0') << NameOf(where);
    }
}

}  // namespace
}  // namespace clipdump::platform
