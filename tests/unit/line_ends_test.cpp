#include "io/line_ends.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "translated.h"

namespace clipdump::io {
namespace {

using namespace std::string_literals;

struct Translation {
    std::string in;
    std::string out;
};

// Translates all of `in` through an output buffer of `out_size` bytes.
std::string TranslateThrough(const std::string& in, std::size_t out_size) {
    std::vector<char> buffer(out_size);
    std::string out;
    const char* p = in.data();
    const char* const end = p + in.size();
    while (p != end) {
        const char* before = p;
        const std::size_t n = TranslateLineEnds(p, end, buffer.data(), buffer.size());
        if (p == before) {
            ADD_FAILURE() << "no progress with " << out_size << " bytes of room";
            break;
        }
        out.append(buffer.data(), n);
    }
    return out;
}

void PrintTo(const Translation& t, std::ostream* os) { *os << testing::PrintToString(t.in); }

class LineEndsTest : public testing::TestWithParam<Translation> {};

// Every buffer size from the smallest up exercises each place where a run or
// a CR LF can meet the end of the buffer.
TEST_P(LineEndsTest, SameResultForEveryBufferSize) {
    const Translation& t = GetParam();
    for (std::size_t out_size = 2; out_size <= t.out.size() + 2; ++out_size) {
        EXPECT_EQ(TranslateThrough(t.in, out_size), t.out) << "buffer of " << out_size;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LineEndsTest,
                         testing::Values(Translation{"", ""}, Translation{"abc", "abc"}, Translation{"a\nb", "a\r\nb"},
                                         Translation{"a\r\nb", "a\r\r\nb"}, Translation{"\n\n", "\r\n\r\n"},
                                         Translation{"\n", "\r\n"}, Translation{"trailing CR\r", "trailing CR\r"},
                                         Translation{"x\n\ny\nz\n", "x\r\n\r\ny\r\nz\r\n"},
                                         Translation{"\0\n\0"s, "\0\r\n\0"s},
                                         Translation{"\x80\xff\n\xe9", "\x80\xff\r\n\xe9"}));

// Long enough for the bulk path: LFs on and around 64-byte boundaries, a
// window of nothing but LFs, and long runs without one.
TEST(LineEnds, LongTextSameResultForEveryBufferSize) {
    std::string in(1000, 'x');
    for (const std::size_t at : {0, 1, 63, 64, 65, 127, 128, 191, 255, 256, 257, 258, 600}) in[at] = '\n';
    for (std::size_t at = 320; at < 400; ++at) in[at] = '\n';
    in[500] = '\r';
    const std::string expected = reference::Translated(in);
    for (std::size_t out_size = 2; out_size <= expected.size() + 200; ++out_size) {
        ASSERT_EQ(TranslateThrough(in, out_size), expected) << "buffer of " << out_size;
    }
}

TEST(LineEnds, StopsWhenTheOutputIsFull) {
    const std::string in = "ab\ncd";
    const char* p = in.data();
    char out[3];
    // "ab" fits, the CR LF after it does not: the LF stays for the next call.
    EXPECT_EQ(TranslateLineEnds(p, in.data() + in.size(), out, sizeof out), 2u);
    EXPECT_EQ(p, in.data() + 2);
}

}  // namespace
}  // namespace clipdump::io
