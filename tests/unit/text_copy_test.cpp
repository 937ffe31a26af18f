#include "platform/posix/memory/text_copy.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "dump.h"
#include "platform/linux/memory/memory_file.h"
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

// A finished block of `text` where a clipboard would hold it: in a memory
// file, or on the heap.
struct Held {
    explicit Held(const std::string& text, bool in_file) : in_file(in_file) {
        if (in_file) {
            EXPECT_TRUE(file.Append(text.data(), text.size()) && file.Finish());
            block = file.view();
            EXPECT_FALSE(file.OnHeap());
        } else {
            EXPECT_TRUE(heap.Append(text.data(), text.size()) && heap.Finish());
            block = heap.view();
        }
    }
    // The copy, as the block's owner makes it.
    posix::TextCopy Copy(std::uint32_t size) { return in_file ? file.Copy(size) : heap.Copy(size); }
    void Drop() {
        file.Clear();
        heap.Clear();
    }

    bool in_file;
    TextLimit limit;
    MemoryFile file{limit};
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
    bool in_file;
};

class TextCopyTest : public testing::TestWithParam<CopyCase> {};

// The copy is the block's bytes exactly, and stays so once the block and
// its file are gone, as the copy of a clipboard's block outlives the
// clipboard. A copy in a file comes in pieces of at most 256 KiB; one on
// the heap, all at once.
TEST_P(TextCopyTest, IsTheBlockAfterTheBlockIsGone) {
    const CopyCase c = GetParam();
    const std::string text = Text(c.length);
    Held held(text, c.in_file);
    posix::TextCopy copy = held.Copy(held.block.size);
    ASSERT_EQ(copy.size(), text.size() + 1);
    held.Drop();

    std::vector<std::uint32_t> pieces;
    EXPECT_TRUE(ReadAll(copy, &pieces) == text + '\0');
    EXPECT_EQ(pieces.size(), c.in_file ? (text.size() + 1 + kPiece - 1) / kPiece : 1);
    for (const std::uint32_t size : pieces) EXPECT_LE(size, c.in_file ? kPiece : text.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(InFileAndOnHeap, TextCopyTest,
                         testing::Values(CopyCase{0, true}, CopyCase{1, true}, CopyCase{kPiece - 1, true},
                                         CopyCase{kPiece, true}, CopyCase{3 * kPiece + 5, true}, CopyCase{0, false},
                                         CopyCase{kPiece, false}, CopyCase{3 * kPiece + 5, false}),
                         [](const testing::TestParamInfo<CopyCase>& info) {
                             return std::string(info.param.in_file ? "File" : "Heap") +
                                    std::to_string(info.param.length);
                         });

// Written out by the dump, the text ends at its first NUL wherever that
// falls: at a piece's last byte, at the next piece's first, or in the last
// piece of all. A piece of a copy in a file names the file, and where in it
// the piece's bytes lie: what the sink takes from there is the piece.
TEST(TextCopyWritten, EndsAtTheFirstNulAcrossPieces) {
    struct Sink {
        std::string bytes;
        bool Write(const io::TextPiece& piece) {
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
        for (const bool in_file : {true, false}) {
            const std::string text = Text(2 * kPiece + 10, nul_at);
            Held held(text, in_file);
            posix::TextCopy copy = held.Copy(held.block.size);
            Sink out;
            WriteClipboardText(copy, out);
            EXPECT_TRUE(out.bytes == text.substr(0, nul_at)) << "NUL at " << nul_at << (in_file ? " in file" : "");
        }
    }
}

// Only what a copy can be made of; and what a copy holds goes with it, or
// with the copy it was moved into, and with nothing else.
TEST(TextCopyOwns, ItsDescriptorAndBytes) {
    const std::string text = Text(1000);
    Held held(text, true);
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

// A block on the heap is not copied again: its copy is the block, taken
// over, and the block's owner holds nothing after.
TEST(TextCopyOwns, TheHeapBlockItTakes) {
    const std::string text = Text(1000);
    Held held(text, false);
    posix::TextCopy copy = held.Copy(held.block.size);
    EXPECT_EQ(copy.Read(0).data, held.block.data);
    EXPECT_EQ(held.heap.data(), nullptr);
    EXPECT_EQ(held.Copy(held.block.size).size(), 0u) << "taken twice";
    std::vector<std::uint32_t> pieces;
    EXPECT_TRUE(ReadAll(copy, &pieces) == text + '\0');
}

}  // namespace
}  // namespace clipdump::platform
