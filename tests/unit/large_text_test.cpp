#include "platform/linux/memory/large_text.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace clipdump::platform {
namespace {

// A size past the limit is refused before a single byte is read: `bytes`
// here has only three.
TEST(LargeText, RefusesTextPastTheLimit) {
    TextLimit limit;
    LargeText file(limit, LargeText::Place::kMemoryFile, 0);
    ASSERT_TRUE(file.Append("abc", 3));
    EXPECT_FALSE(file.Append("abc", TextBlock::kMaxTextLength - 2));
    EXPECT_EQ(file.length(), 3u);
}

// Where the file cannot grow past a limit, the text goes on the heap: what
// the file held is moved there and the rest follows, whole and in order,
// whether it is appended from memory or moved from a pipe. (In a child
// process, which the limit is set in.)
TEST(LargeText, HoldsTheTextOnTheHeapPastAFileSizeLimit) {
    std::string text(20000, 'x');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
    const auto held_whole = [&](bool from_pipe) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit file_size{5000, 5000};
        if (setrlimit(RLIMIT_FSIZE, &file_size) != 0) return false;
        TextLimit limit;
        LargeText file(limit, LargeText::Place::kMemoryFile, 0);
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
                const PipeMove moved = file.MoveFrom(ends[0], left);
                if (moved.result != PipeMove::Result::kMoved) return false;
                left -= moved.count;
            }
        }
        if (!file.Finish()) return false;
        const BlockView block = file.view();
        return file.OnHeap() && block.size == text.size() + 1 && std::string(block.data, block.size) == text + '\0';
    };
    EXPECT_EXIT(std::_Exit(held_whole(false) ? 0 : 1), ::testing::ExitedWithCode(0), "") << "appended";
    EXPECT_EXIT(std::_Exit(held_whole(true) ? 0 : 1), ::testing::ExitedWithCode(0), "") << "from a pipe";
}

// A short text stays on the heap, however its reads fall, up to its last
// byte: the read that finds the end moves nothing. One byte more, and it
// goes where a long text goes, whole; its first NUL is known either way.
TEST(LargeText, GrowsOnlyPastTheShortLength) {
    constexpr std::size_t kShort = 100;
    for (const std::size_t length : {kShort - 1, kShort, kShort + 1, 3 * kShort}) {
        for (const LargeText::Place place : {LargeText::Place::kPageBlock, LargeText::Place::kMemoryFile}) {
            std::string text(length, 'q');
            text[length / 2] = '\0';
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            ASSERT_EQ(write(ends[1], text.data(), length), static_cast<ssize_t>(length));
            close(ends[1]);
            TextLimit limit;
            LargeText held(limit, place, kShort);
            for (;;) {
                const PipeMove moved = held.MoveFrom(ends[0], 64);
                ASSERT_NE(moved.result, PipeMove::Result::kFailed);
                if (moved.result == PipeMove::Result::kEnded) break;
            }
            close(ends[0]);
            ASSERT_TRUE(held.Finish());
            EXPECT_EQ(held.OnHeap(), length <= kShort) << length;
            EXPECT_EQ(held.InFile(), length > kShort && place == LargeText::Place::kMemoryFile) << length;
            EXPECT_TRUE(std::string(held.view().data, held.view().size) == text + '\0') << length;
        }
    }
}

}  // namespace
}  // namespace clipdump::platform
