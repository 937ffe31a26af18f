#include "platform/memory_file.h"

#include <gtest/gtest.h>

#include <string>

namespace clipdump::platform {
namespace {

// Everything that the copy hands out, piece by piece.
std::string ReadAll(const PrivateCopy& copy, std::size_t size) {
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

}  // namespace
}  // namespace clipdump::platform
