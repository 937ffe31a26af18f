#include "io/text_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sample_text.h"
#include "translated.h"

namespace clipdump::io {
namespace {

// A handle that takes at most `max_take` bytes a call and fails for good
// from call number `fail_at` on (counting from 1; 0 never fails).
using Log = std::vector<std::string>;

struct FakeHandle {
    std::size_t max_take = SIZE_MAX;
    int fail_at = 0;
    int calls = 0;
    std::string received;

    long WriteSome(const char* data, std::size_t size) {
        ++calls;
        EXPECT_GT(size, 0u) << "a write of zero bytes";
        if (fail_at != 0 && calls >= fail_at) return -1;
        const std::size_t taken = std::min(size, max_take);
        received.append(data, taken);
        return static_cast<long>(taken);
    }
};

using clipdump::reference::SampleText;
using clipdump::reference::Translated;

// Each stream, with what it makes of a text: Windows' translation, or the
// bytes as they are.
struct CrLf {
    using Stream = CrLfStream<FakeHandle>;
    static std::string Of(const std::string& text) { return Translated(text); }
};
struct Bytes {
    using Stream = ByteStream<FakeHandle>;
    static std::string Of(const std::string& text) { return text; }
};

template <class Mode>
class Streams : public testing::Test {};
using Modes = testing::Types<CrLf, Bytes>;
TYPED_TEST_SUITE(Streams, Modes);

TYPED_TEST(Streams, EmptyRunMakesNoWrite) {
    FakeHandle handle;
    typename TypeParam::Stream stream(handle);
    EXPECT_TRUE(stream.Write({"", 0}));
    EXPECT_EQ(handle.calls, 0);
}

// Short counts are progress: every byte arrives, as the stream makes it, in
// order.
TYPED_TEST(Streams, EveryByteArrives) {
    struct Limits {
        std::size_t max_take;
        std::size_t size;
    };
    for (const Limits& l :
         {Limits{SIZE_MAX, 10}, Limits{SIZE_MAX, 300000}, Limits{1, 5000}, Limits{7, 200000}, Limits{65537, 300000}}) {
        const std::string text = SampleText(l.size);
        FakeHandle handle{.max_take = l.max_take};
        typename TypeParam::Stream stream(handle);
        EXPECT_TRUE(stream.Write({text.data(), text.size()}));
        EXPECT_TRUE(handle.received == TypeParam::Of(text)) << l.size << " bytes, " << l.max_take << " a call";
    }
}

// A failure drops the rest of the run: the handle has the stream's bytes up
// to the failure and is not called again.
TYPED_TEST(Streams, FailureDropsTheRestOfTheRun) {
    const std::string text = SampleText(300000);
    for (const int fail_at : {1, 2, 5}) {
        FakeHandle handle{.max_take = 40000, .fail_at = fail_at};
        typename TypeParam::Stream stream(handle);
        EXPECT_FALSE(stream.Write({text.data(), text.size()}));
        EXPECT_EQ(handle.calls, fail_at);
        EXPECT_EQ(handle.received, TypeParam::Of(text).substr(0, handle.received.size()));
        EXPECT_EQ(handle.received.empty(), fail_at == 1);
    }
}

// A handle that also takes bytes without copying them, standing for the
// system's ways of moving them: from a file (read there at the offset
// given) or lent (read where they lie), it takes `sends` calls' worth (at
// most `max_take` bytes each), then serves no more (0), or fails (-1) where
// `fails` is set.
struct FakeDirectHandle : FakeHandle {
    int sends = 0;
    bool fails = false;
    std::string file_bytes;  // what the file holds
    Log log;

    long SendSome(int file, std::uint64_t offset, std::size_t size) {
        EXPECT_EQ(file, 7);
        return Take("send", file_bytes.data() + offset, size);
    }
    long LendSome(const char* data, std::size_t size) { return Take("lend", data, size); }

    long Take(const std::string& way, const char* data, std::size_t size) {
        EXPECT_GT(size, 0u) << "a call for zero bytes";
        if (sends == 0) {
            log.push_back(fails ? "fail" : "none");
            return fails ? -1 : 0;
        }
        --sends;
        const std::size_t taken = std::min(size, max_take);
        received.append(data, taken);
        log.push_back(way + " " + std::to_string(taken));
        return static_cast<long>(taken);
    }
};

// Bytes sent from the file, or lent where they last, as far as the handle
// takes them so, and the rest written from memory, from the first byte not
// taken: nothing twice, nothing skipped. Once the handle has stopped
// serving, later runs are written straight away; a failure drops the rest.
// Bytes that neither lie in a file nor last are only ever written.
TEST(ByteStreamDirect, TakenThenWrittenFromMemory) {
    const std::string text = SampleText(300000);
    struct Case {
        const char* name;
        int sends;
        bool fails;
        bool written;
        std::size_t received;
    };
    for (const bool lent : {false, true}) {
        for (const Case& c :
             {Case{"AllTaken", 100, false, true, 300000}, Case{"NoneTaken", 0, false, true, 300000},
              Case{"SomeTaken", 3, false, true, 300000}, Case{"FailsAfterSome", 3, true, false, 120000}}) {
            FakeDirectHandle handle;
            handle.max_take = 40000;
            handle.sends = c.sends;
            handle.fails = c.fails;
            handle.file_bytes = "xx" + text;  // the run lies at offset 2
            ByteStream stream(handle);
            const TextPiece piece = lent ? TextPiece{text.data(), text.size(), -1, 0, false, true}
                                         : TextPiece{text.data(), text.size(), 7, 2};
            EXPECT_EQ(stream.Write(piece), c.written) << c.name << lent;
            EXPECT_EQ(handle.received.size(), c.received) << c.name << lent;
            EXPECT_TRUE(handle.received == text.substr(0, handle.received.size())) << c.name << lent;
        }
    }
    FakeDirectHandle handle;
    handle.sends = 3;
    handle.file_bytes = "abcdefghi";
    ByteStream stream(handle);
    EXPECT_TRUE(stream.Write({"abc", 3, 7, 0}));
    EXPECT_TRUE(stream.Write({"def", 3, -1, 0, false, true}));
    EXPECT_TRUE(stream.Write({"ghi", 3}));
    EXPECT_EQ(handle.log, (Log{"send 3", "lend 3"})) << "a run in memory that does not last was lent";
    handle.sends = 0;
    EXPECT_TRUE(stream.Write({"jkl", 3, -1, 0, false, true}));
    EXPECT_TRUE(stream.Write({"mno", 3, -1, 0, false, true}));
    EXPECT_EQ(handle.received, "abcdefghijklmno");
    EXPECT_EQ(handle.log, (Log{"send 3", "lend 3", "none"})) << "asked again after it stopped serving";
}

}  // namespace
}  // namespace clipdump::io
