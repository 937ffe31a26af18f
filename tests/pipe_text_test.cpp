/*
 * Plays the reader of a pipe without a pipe: Feed asks PipeText for room, copies bytes into it and
 * reports the count through Took, until the pieces run out or progress leaves kMore. A count of 0
 * marks the end of the stream. The tests then check that block() holds the text and one NUL after
 * kDone, and is null otherwise.
 */
#include "platform/pipe_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace clipdump::platform {
namespace {

using Progress = PipeText::Progress;
using namespace std::string_literals;

// Feeds `pieces` as successive reads, each at most what the room allows;
// then the end of the stream if `ends`.
Progress Feed(PipeText& text, const std::vector<std::string>& pieces, bool ends) {
    Progress progress = Progress::kMore;
    for (const std::string& piece : pieces) {
        std::size_t at = 0;
        // An empty piece skips this loop: handing its 0 to Took would end the stream early.
        while (at < piece.size() && progress == Progress::kMore) {
            const PipeText::Room room = text.NextRoom();
            const std::size_t n = std::min(room.size, piece.size() - at);
            std::memcpy(room.data, piece.data() + at, n);
            at += n;
            progress = text.Took(n);
        }
    }
    if (ends && progress == Progress::kMore) {
        text.NextRoom();
        progress = text.Took(0);
    }
    return progress;
}

TEST(PipeText, BlockHoldsEveryPieceThenOneNul) {
    struct Case {
        const char* name;
        std::size_t read_size;
        std::vector<std::string> pieces;
        std::string block;
    };
    for (const Case& c : std::vector<Case>{
             {"OnePiece", 64, {"abc"}, "abc\0"s},
             {"PiecesAcrossReads", 3, {"ab", "cdefg", "", "h"}, "abcdefgh\0"s},
             {"OneByteReads", 1, {"a\nb\r\n"}, "a\nb\r\n\0"s},
             {"NulsKept", 4, {"a\0b"s, "\0"s}, "a\0b\0\0"s},
             {"Nothing", 64, {}, "\0"s},
         }) {
        PipeText text(c.read_size);
        ASSERT_EQ(Feed(text, c.pieces, true), Progress::kDone) << c.name;
        // Built from data and size, so NULs inside the text count: "NulsKept" expects five bytes,
        // four of text and the closing NUL.
        EXPECT_EQ(std::string(text.block().data(), text.block().size()), c.block) << c.name;
    }
}

TEST(PipeText, NoEndNoBlock) {
    PipeText text(16);
    EXPECT_EQ(Feed(text, {"abc", "def"}, false), Progress::kMore);
    EXPECT_EQ(text.block().data(), nullptr);
    EXPECT_EQ(text.block().size(), 0u);
}

TEST(PipeText, ReadLargerThanItsRoomFails) {
    PipeText text(4);
    text.NextRoom();
    EXPECT_EQ(text.Took(5), Progress::kFailed);
    // Failure is final: no more room is given, and the end of the stream no longer leads to kDone.
    EXPECT_EQ(text.NextRoom().data, nullptr);
    EXPECT_EQ(text.Took(0), Progress::kFailed);
    EXPECT_EQ(text.block().data(), nullptr);
}

}  // namespace
}  // namespace clipdump::platform
