// The Wayland exchanges' waits, over a scripted compositor and owner and a
// clock that only the script moves: the owner's pipe read to its end, kept
// or dropped, and the round trips, each case in no time, however many
// seconds it spans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/wayland/transfer.h"
#include "test_clock.h"

namespace clipdump::platform {
namespace {

using wayland::PipeText;

constexpr std::int64_t kNever = -1;

// Bytes that the owner writes into the pipe at a time; 0 bytes close it.
struct Written {
    std::int64_t at_ms;
    std::size_t bytes;
};

struct Script {
    std::vector<Written> pipe;
    std::int64_t answer_after_ms = 0;  // after each sync; kNever: none
    std::int64_t gone_at_ms = kNever;  // the connection fails then
};

// The compositor and the owner as the exchanges see them through their
// link. What happens at a time is seen once the clock reaches it.
class ScriptedLink {
public:
    ScriptedLink(const Script& script, TestClock& clock)
        : written_(script.pipe.begin(), script.pipe.end()), script_(script), clock_(clock) {}

    std::size_t kept = 0;
    std::size_t dropped = 0;
    int syncs = 0;

    // An answer looked for: at most one at a time.
    struct Pending {
        ScriptedLink* link;
        std::int64_t at_ms;
        bool* done;
        ~Pending() { link->pending_ = nullptr; }
    };

    std::unique_ptr<Pending> Sync(bool& done) {
        ++syncs;
        const std::int64_t at = script_.answer_after_ms == kNever ? kNever : Now() + script_.answer_after_ms;
        auto pending = std::make_unique<Pending>(Pending{this, at, &done});
        pending_ = pending.get();
        return pending;
    }
    bool Flush(posix::Deadline&) { return true; }

    // The first time something is ready, not past the deadline's end: the
    // clock moves there, or to that end where nothing comes.
    wayland::Ready Await(bool with_pipe, posix::Deadline& deadline) {
        const std::int64_t end = Now() + deadline.RemainingMs();
        std::int64_t next = INT64_MAX;
        if (with_pipe && !written_.empty()) next = std::min(next, written_.front().at_ms);
        if (pending_ != nullptr && pending_->at_ms != kNever) next = std::min(next, pending_->at_ms);
        if (script_.gone_at_ms != kNever) next = std::min(next, script_.gone_at_ms);
        if (next <= end) {
            clock_.now_ms = std::max(Now(), next);
            return Look(with_pipe);
        }
        clock_.now_ms = std::max(Now(), end);
        if (deadline.RemainingMs() != 0) ADD_FAILURE() << "the wait does not read the clock it was handed";
        return {};
    }
    wayland::Ready Look(bool with_pipe) const {
        const bool answered = pending_ != nullptr && pending_->at_ms != kNever && pending_->at_ms <= Now();
        const bool gone = script_.gone_at_ms != kNever && script_.gone_at_ms <= Now();
        return {.compositor = answered || gone,
                .pipe = with_pipe && !written_.empty() && written_.front().at_ms <= Now()};
    }
    bool DispatchReady() {
        if (script_.gone_at_ms != kNever && script_.gone_at_ms <= Now()) return false;
        if (pending_ != nullptr && pending_->at_ms != kNever && pending_->at_ms <= Now()) {
            *pending_->done = true;
            pending_->at_ms = kNever;
        }
        return true;
    }
    PipeText::Progress Take(std::size_t* moved) { return Move(moved, kept); }
    PipeText::Progress Drop(std::size_t* moved) { return Move(moved, dropped); }
    bool Staged() const { return false; }

private:
    std::int64_t Now() const { return clock_.now_ms; }

    // All that the owner has written by now, or its end once all that came
    // before it is taken.
    PipeText::Progress Move(std::size_t* moved, std::size_t& into) {
        *moved = 0;
        while (!written_.empty() && written_.front().at_ms <= Now()) {
            if (written_.front().bytes == 0) {
                if (*moved != 0) break;
                return PipeText::Progress::kDone;
            }
            *moved += written_.front().bytes;
            written_.pop_front();
        }
        into += *moved;
        return PipeText::Progress::kMore;
    }

    std::deque<Written> written_;
    const Script& script_;
    TestClock& clock_;
    Pending* pending_ = nullptr;
};

static_assert(wayland::CompositorLink<ScriptedLink>);

struct ReadCase {
    const char* name;
    Script script;
    bool keep;
    bool read;  // to its end, the compositor still there
    std::int64_t ends_ms;
    std::size_t taken;  // kept or dropped, as `keep` says
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class WaylandReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(WaylandReadTest, ReadsThePipeToItsEndInTime) {
    const ReadCase& c = GetParam();
    TestClock clock;
    ScriptedLink link(c.script, clock);
    EXPECT_EQ(wayland::ReadPipe(link, clock, c.keep), c.read);
    EXPECT_EQ(clock.now_ms, c.ends_ms);
    EXPECT_EQ(c.keep ? link.kept : link.dropped, c.taken);
    EXPECT_EQ(c.keep ? link.dropped : link.kept, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WaylandReadTest,
    testing::Values(ReadCase{"NothingIn10s", {}, true, false, 10000, 0},
                    ReadCase{"FirstBytesJustIn", {{{9999, 1}, {12998, 0}}}, true, true, 12998, 1},
                    ReadCase{"AnEmptyTextIsAFirstAnswer", {{{9999, 0}}}, true, true, 9999, 0},
                    ReadCase{
                        "Every3sBrings4000", {{{0, 1}, {2999, 4000}, {5998, 4000}, {8997, 0}}}, true, true, 8997, 8001},
                    // Each look is short, but the period is counted from its start.
                    ReadCase{"APeriodThatBringsTooLittleRunsOut",
                             {{{0, 1}, {2000, 1000}, {4000, 3000}, {4001, 0}}},
                             true,
                             false,
                             3000,
                             1001},
                    ReadCase{"ItsEndAnsweredAtTheLastLook", {{{100, 0}}, 3000}, true, true, 3100, 0},
                    ReadCase{"ItsEndNotAnsweredIn3s", {{{100, 1}, {200, 0}}, 3001}, true, false, 3200, 1},
                    ReadCase{"TheCompositorGoneBeforeTheEnd", {{{0, 1}, {900, 0}}, 0, 500}, true, false, 500, 1},
                    // Dropped under the same waits, and no answer asked for after it.
                    ReadCase{"DroppedToItsEnd", {{{0, 1}, {2999, 4000}, {3000, 0}}, kNever}, false, true, 3000, 4001},
                    ReadCase{"DroppedThatRunsOut", {{{0, 1}, {2000, 1000}, {4000, 3000}}}, false, false, 3000, 1001}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

struct RoundtripCase {
    const char* name;
    Script script;
    bool taking;
    bool answered;
    std::int64_t ends_ms;
    std::size_t kept;
};

void PrintTo(const RoundtripCase& c, std::ostream* os) { *os << c.name; }

class WaylandRoundtripTest : public testing::TestWithParam<RoundtripCase> {};

TEST_P(WaylandRoundtripTest, AnsweredWithin3s) {
    const RoundtripCase& c = GetParam();
    TestClock clock;
    ScriptedLink link(c.script, clock);
    EXPECT_EQ(wayland::Roundtrip(link, clock, c.taking), c.answered);
    EXPECT_EQ(clock.now_ms, c.ends_ms);
    EXPECT_EQ(link.kept, c.kept);
    EXPECT_EQ(link.syncs, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WaylandRoundtripTest,
    testing::Values(
        RoundtripCase{"AnsweredAtTheLastLook", {{}, 3000}, false, true, 3000, 0},
        RoundtripCase{"NotAnswered", {{}, kNever}, false, false, 3000, 0},
        // The text's bytes that come meanwhile are taken, and
        // do not renew the wait.
        RoundtripCase{"TakingThePipeMeanwhile", {{{100, 5000}, {2900, 4000}}, 2999}, true, true, 2999, 9000},
        RoundtripCase{"TakingRenewsNothing", {{{100, 5000}, {2900, 4000}}, kNever}, true, false, 3000, 9000},
        RoundtripCase{"TakingUntilTheTextsEnd", {{{10, 1}, {20, 0}, {30, 7}}, 50}, true, true, 50, 1},
        RoundtripCase{"NotTakingLeavesThePipe", {{{100, 5000}}, 200}, false, true, 200, 0}),
    [](const testing::TestParamInfo<RoundtripCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace clipdump::platform
