/*
 * Feeds property values, as a selection transfer would bring them, to SelectionText and checks the
 * block it builds, or that it builds none. Each row of a table goes through Start once and then
 * AddChunk for each of its chunks, and the last progress decides whether a block or an empty view
 * is expected. The remaining tests cover the size check in PropertyValueOf, a chunk that comes
 * before Start, and lengths that no longer fit 32 bits. The values only point at their bytes, so
 * the strings and hints used in the table live at namespace scope.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/linux/x11/selection_text.h"

namespace clipdump::platform {
namespace {

using Progress = x11::SelectionText::Progress;
using namespace std::string_literals;

// The result points into `bytes`, so a temporary string must not outlive its full expression here.
// The size stays in bytes whatever the format: kWide at format 16 is 2 bytes, one whole unit, so
// its length gives no ground for refusing it.
x11::PropertyValue Text(const std::string& bytes, unsigned format = 8) {
    return {x11::PropertyType::kText, format, bytes.data(), bytes.size()};
}

// A null hint gives a value with no data and size 0, the INCR announcement that carries no size.
x11::PropertyValue Incr(const std::uint32_t* hint) {
    return {x11::PropertyType::kIncr, 32, reinterpret_cast<const char*>(hint), hint ? sizeof *hint : 0};
}

// The chunks of the "Incr" row hold 3 + 3 bytes, so 16 is more than they need, while 2 is less
// than even the first. Neither hint, nor the huge one, may change the text that comes out.
const std::uint32_t kHint16 = 16;
const std::uint32_t kHintHuge = UINT32_MAX;
const std::uint32_t kHint2 = 2;
const std::string kAbc = "abc";
// The s suffix keeps the NUL in the middle, which makes this 3 bytes; a text must not be cut
// there.
const std::string kDef = "d\0f"s;
const std::string kEmpty;
const std::string kWide = "ab";

struct Transfer {
    const char* name;
    x11::PropertyValue start;
    std::vector<x11::PropertyValue> chunks;
    // What the last AddChunk returns, or Start where there are no chunks.
    Progress last;
    std::string block;  // the block once done, NUL included
};

void PrintTo(const Transfer& t, std::ostream* os) { *os << t.name; }

class SelectionTextTest : public testing::TestWithParam<Transfer> {};

// Each transfer twice: its first value as bytes of its own, and as bytes
// in a reply of the C heap, after its 32-byte header, which a whole text
// takes over as its block.
TEST_P(SelectionTextTest, BuildsTheBlockOrNone) {
    const Transfer& t = GetParam();
    for (const bool in_reply : {false, true}) {
        SCOPED_TRACE(in_reply ? "in its reply" : "on its own");
        constexpr std::size_t kHeader = 32;
        // There is no spare byte after the value, so the ending NUL does not fit behind the text
        // where it lies; the 32 bytes before it are the only slack.
        posix::CHeapPtr<char> reply(static_cast<char*>(std::malloc(kHeader + t.start.size)));
        ASSERT_NE(reply, nullptr);
        x11::PropertyValue start = t.start;
        // A value without data, such as INCR without a hint, has nothing to copy and keeps its
        // null pointer, though the reply is still offered to Start.
        if (in_reply && start.data != nullptr) {
            std::memcpy(reply.get() + kHeader, start.data, start.size);
            start.data = reply.get() + kHeader;
        }
        TextLimit limit;
        x11::SelectionText text(limit);
        Progress progress = in_reply ? text.Start(start, &reply) : text.Start(start);
        // Both are noted before the chunks are added, since the loop overwrites `progress`. An
        // INCR start returns kNeedChunk, so its reply must still be the caller's here, even if the
        // text is completed later.
        const bool taken = reply == nullptr;
        const bool came_whole = progress == Progress::kDone;
        for (const x11::PropertyValue& chunk : t.chunks) progress = text.AddChunk(chunk);
        EXPECT_EQ(progress, t.last);
        if (t.last == Progress::kDone) {
            ASSERT_NE(text.view().data, nullptr);
            // Built from pointer and size, so inner NULs and the final one are compared too: "abc"
            // must come as 4 bytes.
            EXPECT_EQ(std::string(text.view().data, text.view().size), t.block);
        } else {
            EXPECT_EQ(text.view().data, nullptr);
            EXPECT_EQ(text.view().size, 0u);
        }
        // Taken only as the block of a text that came whole.
        EXPECT_EQ(taken, in_reply && came_whole);
    }
}

// In the "Incr" row Start asks for a chunk, "abc" and "d\0f" are joined, and the empty value ends
// the text: 6 bytes and the NUL. An empty value is an end, a kNone one is skipped, and a
// default-built one fails the transfer.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectionTextTest,
    testing::Values(
        Transfer{"Direct", Text(kAbc), {}, Progress::kDone, "abc\0"s},
        Transfer{"DirectEmpty", Text(kEmpty), {}, Progress::kDone, "\0"s},
        Transfer{"DirectNotEightBit", Text(kWide, 16), {}, Progress::kFailed, ""},
        Transfer{"NotText", {x11::PropertyType::kOther, 8, kAbc.data(), 3}, {}, Progress::kFailed, ""},
        Transfer{"NoProperty", {}, {}, Progress::kFailed, ""},
        Transfer{"Incr", Incr(&kHint16), {Text(kAbc), Text(kDef), Text(kEmpty)}, Progress::kDone, "abcd\0f\0"s},
        Transfer{"IncrStillGoing", Incr(&kHint16), {Text(kAbc)}, Progress::kNeedChunk, ""},
        Transfer{"IncrWithoutHint", Incr(nullptr), {Text(kAbc), Text(kEmpty)}, Progress::kDone, "abc\0"s},
        Transfer{
            "IncrHintTooSmall", Incr(&kHint2), {Text(kAbc), Text(kAbc), Text(kEmpty)}, Progress::kDone, "abcabc\0"s},
        Transfer{"IncrHintHuge", Incr(&kHintHuge), {Text(kAbc), Text(kEmpty)}, Progress::kDone, "abc\0"s},
        Transfer{"IncrNothing", Incr(&kHint16), {Text(kEmpty)}, Progress::kDone, "\0"s},
        Transfer{"IncrEndsWithAnyType",
                 Incr(&kHint16),
                 {Text(kAbc), {x11::PropertyType::kOther, 32, kAbc.data(), 0}},
                 Progress::kDone,
                 "abc\0"s},
        // A notice of a value that has already been taken finds the property
        // gone: that is no end, and the chunks after it still count.
        Transfer{"IncrGoneValueIsNoEnd",
                 Incr(&kHint16),
                 {Text(kAbc), {x11::PropertyType::kNone}, Text(kDef), {x11::PropertyType::kNone}},
                 Progress::kNeedChunk,
                 ""},
        Transfer{"IncrGoneValueSkipped",
                 Incr(&kHint16),
                 {Text(kAbc), {x11::PropertyType::kNone}, Text(kDef), Text(kEmpty)},
                 Progress::kDone,
                 "abcd\0f\0"s},
        Transfer{"IncrUnreadableChunk", Incr(&kHint16), {Text(kAbc), {}}, Progress::kFailed, ""},
        Transfer{"StartGone", {x11::PropertyType::kNone}, {}, Progress::kFailed, ""},
        Transfer{"IncrChunkNotText",
                 Incr(&kHint16),
                 {Text(kAbc), {x11::PropertyType::kOther, 8, kAbc.data(), 3}},
                 Progress::kFailed,
                 ""},
        Transfer{"IncrChunkNotEightBit", Incr(&kHint16), {Text(kWide, 16)}, Progress::kFailed, ""},
        Transfer{"IncrInsideIncr", Incr(&kHint16), {Incr(&kHint16)}, Progress::kFailed, ""},
        Transfer{"ChunkAfterTheEnd", Incr(&kHint16), {Text(kAbc), Text(kEmpty), Text(kDef)}, Progress::kDone, "abc\0"s},
        Transfer{"ChunkAfterDirect", Text(kAbc), {Text(kDef)}, Progress::kDone, "abc\0"s}),
    [](const testing::TestParamInfo<Transfer>& info) { return std::string(info.param.name); });

// A reply whose value claims more than the reply carries is no property, so
// nothing past the reply is read.
TEST(PropertyValueOf, NeverClaimsMoreThanTheReplyCarries) {
    const char carried[8] = {};
    struct Case {
        unsigned format;
        std::uint32_t value_len;
        std::size_t size;  // of the value, or none for SIZE_MAX
    };
    // The length counts units of `format` bits: 16x4 is 8 bytes and fits, 16x5 is 10 and does not.
    // 32x0x40000000 is exactly 2^32 bytes, which would wrap to 0 in 32-bit arithmetic and pass for
    // an empty value. A length of 0 in a valid format is still a property.
    for (const Case c : {Case{8, 8, 8}, Case{8, 9, SIZE_MAX}, Case{16, 4, 8}, Case{16, 5, SIZE_MAX}, Case{32, 2, 8},
                         Case{32, 0x40000000, SIZE_MAX}, Case{32, UINT32_MAX, SIZE_MAX}, Case{0, 5, SIZE_MAX},
                         Case{24, 1, SIZE_MAX}, Case{8, 0, 0}}) {
        const x11::PropertyValue v =
            x11::PropertyValueOf(x11::PropertyType::kText, c.format, c.value_len, carried, sizeof carried);
        if (c.size == SIZE_MAX) {
            EXPECT_EQ(v.type, x11::PropertyType::kOther) << c.format << "x" << c.value_len;
            EXPECT_EQ(v.size, 0u);
        } else {
            EXPECT_EQ(v.type, x11::PropertyType::kText) << c.format << "x" << c.value_len;
            EXPECT_EQ(v.size, c.size);
            EXPECT_EQ(v.data, carried);
        }
    }
}

// The failure lasts: a Start that would otherwise succeed is refused afterwards.
TEST(SelectionText, ChunkBeforeStartFails) {
    TextLimit limit;
    x11::SelectionText text(limit);
    EXPECT_EQ(text.AddChunk(Text(kAbc)), Progress::kFailed);
    EXPECT_EQ(text.Start(Text(kAbc)), Progress::kFailed);
}

// Sizes past the 32-bit block are refused before a single byte is read:
// `data` here has only three.
TEST(SelectionText, RefusesTextPastFourGiB) {
    if (SIZE_MAX <= UINT32_MAX) GTEST_SKIP() << "sizes past 4 GiB do not exist here";
    // The length itself still fits 32 bits; with the NUL the block would take 4294967296 bytes,
    // one too many.
    const std::size_t too_long = std::size_t{UINT32_MAX};
    {
        TextLimit limit;
        x11::SelectionText text(limit);
        EXPECT_EQ(text.Start({x11::PropertyType::kText, 8, kAbc.data(), too_long}), Progress::kFailed);
    }
    {
        // A fresh object, as the one above has already failed.
        TextLimit limit;
        x11::SelectionText text(limit);
        ASSERT_EQ(text.Start(Incr(&kHint16)), Progress::kNeedChunk);
        ASSERT_EQ(text.AddChunk(Text(kAbc)), Progress::kNeedChunk);
        // With the 3 bytes already held this makes `too_long` again. The chunk and a NUL would fit
        // 32 bits by themselves, so the sum has to be checked, without wrapping.
        EXPECT_EQ(text.AddChunk({x11::PropertyType::kText, 8, kAbc.data(), too_long - 3}), Progress::kFailed);
    }
}

}  // namespace
}  // namespace clipdump::platform
