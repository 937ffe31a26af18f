#include "platform/linux/wayland/pipe_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace clipdump::platform {
namespace {

using Progress = wayland::PipeText::Progress;
using namespace std::string_literals;

// Writes `pieces` into a pipe one by one, draining it after each, then, if
// `ends`, closes it and drains it to its end.
Progress Feed(wayland::PipeText& text, const std::vector<std::string>& pieces, bool ends) {
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return Progress::kFailed;
    Progress progress = Progress::kMore;
    std::size_t moved = 0;
    for (const std::string& piece : pieces) {
        if (write(pipe_ends[1], piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
        do {
            progress = text.Drain(pipe_ends[0], &moved);
        } while (progress == Progress::kMore && (moved != 0 || text.Staged()));
    }
    close(pipe_ends[1]);
    while (ends && progress == Progress::kMore) progress = text.Drain(pipe_ends[0], &moved);
    close(pipe_ends[0]);
    return progress;
}

std::string BlockOf(const wayland::PipeText& text) { return std::string(text.view().data, text.view().size); }

// The block, however many moves it took, wherever it is held: on the heap,
// as a short text is, in a block of its own or in the memory file
// (staged), as a long one is.
TEST(PipeText, BlockHoldsEveryPieceThenOneNul) {
    struct Case {
        const char* name;
        std::size_t move_size;
        std::vector<std::string> pieces;
        std::string block;
    };
    for (const Case& c : std::vector<Case>{
             {"OnePiece", 64, {"abc"}, "abc\0"s},
             {"PiecesAcrossMoves", 3, {"ab", "cdefg", "", "h"}, "abcdefgh\0"s},
             {"LastPieceAcrossMoves", 3, {"ab", "cdefg"}, "abcdefg\0"s},
             {"OneByteMoves", 1, {"a\nb\r\n"}, "a\nb\r\n\0"s},
             {"NulsKept", 4, {"a\0b"s, "\0"s}, "a\0b\0\0"s},
             {"Nothing", 64, {}, "\0"s},
             {"PipeFull", 1 << 20, {std::string(60000, 'x'), "y"}, std::string(60000, 'x') + "y\0"s},
             {"LongPiece", 1 << 20, {std::string(60000, 'x')}, std::string(60000, 'x') + "\0"s},
         }) {
        for (const auto& [place, short_length] : {std::pair{LargeText::Place::kAsOffered, LargeText::kShortLength},
                                                  std::pair{LargeText::Place::kPageBlock, std::size_t{0}},
                                                  std::pair{LargeText::Place::kMemoryFile, std::size_t{0}}}) {
            TextLimit limit;
            wayland::PipeText text(c.move_size, limit, place, short_length);
            ASSERT_EQ(Feed(text, c.pieces, true), Progress::kDone) << c.name << short_length;
            EXPECT_EQ(BlockOf(text), c.block) << c.name << static_cast<int>(place);
        }
    }
}

TEST(PipeText, NoEndNoBlock) {
    TextLimit limit;
    wayland::PipeText text(16, limit);
    EXPECT_EQ(Feed(text, {"abc", "def"}, false), Progress::kMore);
    EXPECT_EQ(text.view().data, nullptr);
    EXPECT_EQ(text.view().size, 0u);
}

// Each Drain reports what it moved, and no more than it may move at once.
TEST(PipeText, DrainMovesAtMostItsShare) {
    int pipe_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    ASSERT_EQ(write(pipe_ends[1], "abcdefg", 7), 7);
    TextLimit limit;
    wayland::PipeText text(4, limit);
    std::size_t moved = 0;
    EXPECT_EQ(text.Drain(pipe_ends[0], &moved), Progress::kMore);
    EXPECT_EQ(moved, 4u);
    EXPECT_EQ(text.Drain(pipe_ends[0], &moved), Progress::kMore);
    EXPECT_EQ(moved, 3u);
    EXPECT_EQ(text.Drain(pipe_ends[0], &moved), Progress::kMore);
    EXPECT_EQ(moved, 0u) << "nothing ready is no end";
    close(pipe_ends[1]);
    EXPECT_EQ(text.Drain(pipe_ends[0], &moved), Progress::kDone);
    EXPECT_EQ(BlockOf(text), "abcdefg\0"s);
    close(pipe_ends[0]);
}

// A descriptor that is no pipe fails the text for good.
TEST(PipeText, NoPipeFails) {
    TextLimit limit;
    wayland::PipeText text(16, limit);
    std::size_t moved = 0;
    EXPECT_EQ(text.Drain(-1, &moved), Progress::kFailed);
    EXPECT_EQ(text.Drain(-1, &moved), Progress::kFailed);
    EXPECT_EQ(text.view().data, nullptr);
}

}  // namespace
}  // namespace clipdump::platform
