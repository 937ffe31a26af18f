#include "platform/linux/memory/memory_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace clipdump::platform {
namespace {

// Everything that the copy hands out, piece by piece.
std::string ReadAll(PrivateCopy& copy, std::size_t size) {
    std::string bytes;
    while (bytes.size() < size) {
        const CopyPiece piece = copy.At(bytes.size());
        bytes.append(piece.data, piece.size);
    }
    return bytes;
}

// The private copy is the block's bytes exactly, NUL included, and stays so
// after the block itself is gone, as the copy of a clipboard's block must
// outlive the clipboard's close.
TEST(PrivateCopy, HoldsTheBlockAfterTheBlockIsGone) {
    std::string text(600 * 1024, 'x');  // more than one piece
    for (std::size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>(i % 251);
    MemoryFile file;
    ASSERT_TRUE(file.Append(text.data(), 1000));
    ASSERT_TRUE(file.Append(text.data() + 1000, text.size() - 1000));
    ASSERT_TRUE(file.Finish());
    const BlockView block = file.view();
    ASSERT_EQ(block.size, text.size() + 1);
    ASSERT_GE(block.file, 0);

    PrivateCopy copy = PrivateCopy::Of(block, block.size);
    ASSERT_NE(copy.data(), nullptr);
    file.Clear();
    const std::string expected = text + '\0';
    EXPECT_TRUE(ReadAll(copy, expected.size()) == expected);
    EXPECT_TRUE(std::string(static_cast<const char*>(copy.data()), expected.size()) == expected);
    copy.Release();
    EXPECT_EQ(copy.data(), nullptr);
}

TEST(PrivateCopy, OnlyOfABlockInAMemoryFile) {
    const char heap_block[] = "abc";
    EXPECT_EQ(PrivateCopy::Of({heap_block, 4, -1}, 4).data(), nullptr);
}

// A size past the limit is refused before a single byte is read: `bytes`
// here has only three.
TEST(MemoryFile, RefusesTextPastTheLimit) {
    MemoryFile file;
    ASSERT_TRUE(file.Append("abc", 3));
    EXPECT_FALSE(file.Append("abc", TextBlock::kMaxTextLength - 2));
    EXPECT_EQ(file.length(), 3u);
}

// Where the file cannot grow past a limit, the text goes on the heap: what
// the file held is moved there and the rest follows, whole and in order,
// whether it is appended from memory or moved from a pipe. (In a child
// process, which the limit is set in.)
TEST(MemoryFile, HoldsTheTextOnTheHeapPastAFileSizeLimit) {
    std::string text(20000, 'x');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
    const auto held_whole = [&](bool from_pipe) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{5000, 5000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
        MemoryFile file;
        int ends[2];
        if (from_pipe && pipe(ends) != 0) return false;
        for (std::size_t at = 0; at < text.size(); at += 3000) {
            const std::size_t count = std::min<std::size_t>(3000, text.size() - at);
            if (!from_pipe) {
                if (!file.Append(text.data() + at, count)) return false;
                continue;
            }
            if (write(ends[1], text.data() + at, count) != static_cast<ssize_t>(count)) return false;
            for (std::size_t left = count; left != 0;) {
                const ssize_t moved = file.SpliceFrom(ends[0], left);
                if (moved <= 0) return false;
                left -= static_cast<std::size_t>(moved);
            }
        }
        if (!file.Finish()) return false;
        const BlockView block = file.view();
        return block.file < 0 && block.size == text.size() + 1 &&
               std::string(block.data, block.size) == text + '\0';
    };
    EXPECT_EXIT(std::_Exit(held_whole(false) ? 0 : 1), ::testing::ExitedWithCode(0), "") << "appended";
    EXPECT_EXIT(std::_Exit(held_whole(true) ? 0 : 1), ::testing::ExitedWithCode(0), "") << "from a pipe";
}

}  // namespace
}  // namespace clipdump::platform
