// The X11 transfer's order of requests and events, and the waits' rules,
// over a scripted server and a clock that only the script moves: each case
// runs in no time, however many seconds it spans.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/x11/selection_transfer.h"
#include "platform/posix/wait/deadline.h"
#include "platform/posix/wait/waits.h"
#include "test_clock.h"

namespace clipdump::platform {
namespace {

constexpr xcb_window_t kWindow = 7;

// The server's atoms: its own STRING and ATOM, and the rest numbered as
// they are first named.
std::map<std::string, xcb_atom_t>& Atoms() {
    static std::map<std::string, xcb_atom_t> atoms = {{"STRING", XCB_ATOM_STRING}, {"ATOM", XCB_ATOM_ATOM}};
    return atoms;
}

xcb_atom_t AtomOf(const std::string& name) {
    const auto [place, added] = Atoms().try_emplace(name, static_cast<xcb_atom_t>(200 + Atoms().size()));
    return place->second;
}

std::string NameOf(xcb_atom_t atom) {
    for (const auto& [name, known] : Atoms()) {
        if (known == atom) return name;
    }
    return "";
}

// A list of atoms as a TARGETS value holds it.
std::string AtomList(std::initializer_list<const char*> names) {
    std::string bytes;
    for (const char* name : names) {
        const xcb_atom_t atom = AtomOf(name);
        bytes.append(reinterpret_cast<const char*>(&atom), sizeof atom);
    }
    return bytes;
}

// What happens to a chunk of INCR once the owner has written it.
enum class Quirk {
    kNone,
    kDeletedByAnother,  // another client deletes it before it is read
    kAnnouncedTwice,    // written in two appends: two notices, one value
};

struct Chunk {
    int after_ms;  // after the previous value was taken
    std::string bytes;
    Quirk quirk = Quirk::kNone;
};

// The owner's answer to a request for `target`, `after_ms` after it.
struct Answer {
    std::string target;
    int after_ms = 0;
    bool refuses = false;
    std::string type = "UTF8_STRING";
    int format = 8;
    std::string bytes;
    std::vector<Chunk> chunks;  // for an INCR value, in order; "" ends them
    bool noise = false;         // events for others come first
    // The value replaced by the owner with these bytes, of the same type
    // and format, before the read of its piece number `replaced_before`
    // (0: its first).
    std::string replaced_by = {};
    int replaced_before = 0;
};

struct Script {
    int prepare_ms = 0;  // how long the server takes to intern the atoms
    std::vector<Answer> answers;
    std::size_t piece_bytes = SIZE_MAX;            // the most of a value that one reply carries
    std::size_t room = TextBlock::kMaxTextLength;  // for the text, in a file or on the heap
};

// The server, and the owner behind it, as the transfer sees them through
// its connection. What the server does at a time takes effect once the
// clock reaches that time; its events are handed out in order.
class ScriptedServer {
public:
    ScriptedServer(const Script& script, TestClock& clock) : script_(script), clock_(clock) {
        for (int i = 0; i < x11::kTextTargetCount; ++i)
            text_targets_[i] = AtomOf(x11::AtomName(x11::kProtocolAtomCount + i));
    }

    std::vector<std::string> requests;  // the targets asked for, in order
    int takes = 0;                      // the property's reads

    bool Prepare(posix::Deadline& deadline) { return Spend(script_.prepare_ms, deadline); }
    xcb_window_t window() const { return kWindow; }
    xcb_atom_t atom(x11::Atom which) const { return AtomOf(x11::AtomName(x11::IndexOf(which))); }
    std::span<const xcb_atom_t> text_targets() const { return text_targets_; }

    bool ConvertSelection(xcb_atom_t target) {
        ++sequence_;
        requests.push_back(NameOf(target));
        const auto answer = std::find_if(script_.answers.begin(), script_.answers.end(),
                                         [&](const Answer& a) { return a.target == NameOf(target); });
        const bool found = answer != script_.answers.end();
        const std::int64_t at = Now() + (found ? answer->after_ms : 0);
        if (found && answer->noise) {
            Notify(at, SelectionNotify(target, atom(x11::Atom::kTransferProperty), XCB_ATOM_PRIMARY));
            Notify(at, PropertyNotify(XCB_PROPERTY_NEW_VALUE, atom(x11::Atom::kClipboard)));
        }
        // Without an owner that gives it, the answer is no property.
        if (!found || answer->refuses) {
            Notify(at, SelectionNotify(target, XCB_NONE));
            return true;
        }
        const bool incr = answer->type == "INCR";
        chunks_ = incr ? &answer->chunks : nullptr;
        next_chunk_ = 0;
        answer_ = &*answer;
        value_takes_ = 0;
        Write(at, {answer->type, incr ? 32 : answer->format, incr ? std::string(4, '\0') : answer->bytes});
        Notify(at, SelectionNotify(target, atom(x11::Atom::kTransferProperty)));
        return true;
    }

    // The reply comes after a round trip, which a deadline that has passed
    // leaves no time for.
    // A value longer than a piece is read from `offset` (32-bit units) on,
    // and deleted only with its last piece.
    posix::CHeapPtr<xcb_get_property_reply_t> TakeProperty(std::uint32_t offset, posix::Deadline& deadline) {
        if (deadline.RemainingMs() == 0) return nullptr;
        ++takes;
        Settle();
        // Before the server carries this request out: its notice carries
        // the sequence number of the one before.
        if (answer_ != nullptr && !answer_->replaced_by.empty() && value_takes_++ == answer_->replaced_before) {
            Write(Now(), {answer_->type, answer_->format, answer_->replaced_by});
            Settle();
        }
        ++sequence_;
        if (!property_) return Reply(Value{"", 0, ""});
        Value value = *property_;
        const std::size_t from = std::min(std::size_t{offset} * 4, value.bytes.size());
        value.bytes = value.bytes.substr(from, script_.piece_bytes);
        const std::size_t after = property_->bytes.size() - from - value.bytes.size();
        if (after != 0) return Reply(value, after, sequence_);
        property_.reset();
        Notify(Now(), PropertyNotify(XCB_PROPERTY_DELETE));
        // The owner of an INCR transfer writes its next chunk once the last
        // is taken.
        if (chunks_ != nullptr && next_chunk_ < chunks_->size()) {
            const Chunk& chunk = (*chunks_)[next_chunk_++];
            const std::int64_t at = Now() + chunk.after_ms;
            Write(at, {"UTF8_STRING", 8, chunk.bytes});
            if (chunk.quirk == Quirk::kAnnouncedTwice) Notify(at, PropertyNotify(XCB_PROPERTY_NEW_VALUE));
            if (chunk.quirk == Quirk::kDeletedByAnother) Delete(at);
        }
        return Reply(value, 0, sequence_);
    }

    template <class Wanted>
    posix::CHeapPtr<xcb_generic_event_t> WaitForEvent(Wanted wanted, posix::Deadline& deadline) {
        const std::int64_t end = Now() + deadline.RemainingMs();
        while (!events_.empty() && events_.front().at <= end) {
            const Happening next = events_.front();
            events_.pop_front();
            clock_.now_ms = std::max(Now(), next.at);
            Settle();
            if (wanted(next.event)) {
                posix::CHeapPtr<xcb_generic_event_t> event(
                    static_cast<xcb_generic_event_t*>(std::malloc(sizeof next.event)));
                std::memcpy(event.get(), &next.event, sizeof next.event);
                return event;
            }
            if (deadline.RemainingMs() == 0) return nullptr;
        }
        clock_.now_ms = std::max(Now(), end);
        return nullptr;
    }

    // As X11Connection knows atoms: STRING and the interned text targets
    // without asking; any other once the transfer has learnt its name, as
    // a value's type or in a TARGETS list.
    void LearnType(xcb_atom_t type, posix::Deadline&) { learnt_.insert(type); }
    bool IsTextType(xcb_atom_t type) const { return Known(type) && IsTextTypeName(NameOf(type)); }
    void LearnTargetNames(std::span<const char> listed, posix::Deadline&) {
        for (std::size_t at = 0; at + sizeof(xcb_atom_t) <= listed.size(); at += sizeof(xcb_atom_t)) {
            xcb_atom_t atom;
            std::memcpy(&atom, listed.data() + at, sizeof atom);
            learnt_.insert(atom);
        }
    }
    int TextTargetRank(xcb_atom_t atom) const { return Known(atom) ? RankOf(kX11TextTargets, NameOf(atom)) : -1; }

private:
    struct Value {
        std::string type;
        int format;
        std::string bytes;
    };
    struct Happening {
        std::int64_t at;
        xcb_generic_event_t event;
    };
    struct Change {
        std::int64_t at;
        std::optional<Value> value;  // none: deleted
    };

    std::int64_t Now() const { return clock_.now_ms; }
    bool Known(xcb_atom_t atom) const {
        return atom == XCB_ATOM_STRING ||
               std::find(std::begin(text_targets_), std::end(text_targets_), atom) != std::end(text_targets_) ||
               learnt_.count(atom) != 0;
    }

    // An exchange with the server that takes `ms`: false, with the clock at
    // the deadline, where that is not before it.
    bool Spend(int ms, posix::Deadline& deadline) {
        const int left = deadline.RemainingMs();
        clock_.now_ms += std::min(ms, left);
        return ms < left;
    }

    // After every other at `at` or before, as a server queues them.
    template <class List, class Item>
    static void InOrder(List& list, const Item& item) {
        list.insert(std::find_if(list.begin(), list.end(), [&](const Item& other) { return other.at > item.at; }),
                    item);
    }
    // Each event carries the sequence number of the last request carried
    // out before it.
    void Notify(std::int64_t at, xcb_generic_event_t event) {
        event.sequence = sequence_;
        InOrder(events_, Happening{at, event});
    }
    void Write(std::int64_t at, const Value& value) {
        InOrder(changes_, Change{at, value});
        Notify(at, PropertyNotify(XCB_PROPERTY_NEW_VALUE));
    }
    void Delete(std::int64_t at) {
        InOrder(changes_, Change{at, std::nullopt});
        Notify(at, PropertyNotify(XCB_PROPERTY_DELETE));
    }
    // What has happened to the property by now.
    void Settle() {
        while (!changes_.empty() && changes_.front().at <= Now()) {
            property_ = changes_.front().value;
            changes_.pop_front();
        }
    }

    xcb_generic_event_t SelectionNotify(xcb_atom_t target, xcb_atom_t property, xcb_atom_t selection = XCB_NONE) const {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY | 0x80;  // sent by the owner
        notify.requestor = kWindow;
        notify.selection = selection != XCB_NONE ? selection : atom(x11::Atom::kClipboard);
        notify.target = target;
        notify.property = property;
        xcb_generic_event_t event{};
        std::memcpy(&event, &notify, sizeof notify);
        return event;
    }
    xcb_generic_event_t PropertyNotify(std::uint8_t state, xcb_atom_t property = XCB_NONE) const {
        xcb_property_notify_event_t notify{};
        notify.response_type = XCB_PROPERTY_NOTIFY;
        notify.window = kWindow;
        notify.atom = property != XCB_NONE ? property : atom(x11::Atom::kTransferProperty);
        notify.state = state;
        xcb_generic_event_t event{};
        std::memcpy(&event, &notify, sizeof notify);
        return event;
    }

    // A GetProperty reply laid out as libxcb lays it out: the value after
    // the fixed part, padded to 4 bytes.
    static posix::CHeapPtr<xcb_get_property_reply_t> Reply(const Value& value, std::size_t bytes_after = 0,
                                                           std::uint16_t sequence = 0) {
        const std::size_t padded = (value.bytes.size() + 3) / 4 * 4;
        posix::CHeapPtr<xcb_get_property_reply_t> reply(
            static_cast<xcb_get_property_reply_t*>(std::calloc(1, sizeof(xcb_get_property_reply_t) + padded)));
        reply->type = value.type.empty() ? xcb_atom_t{XCB_ATOM_NONE} : AtomOf(value.type);
        reply->format = static_cast<std::uint8_t>(value.format);
        reply->value_len = value.format == 0 ? 0 : static_cast<std::uint32_t>(value.bytes.size() * 8 / value.format);
        reply->length = static_cast<std::uint32_t>(padded / 4);
        reply->bytes_after = static_cast<std::uint32_t>(bytes_after);
        reply->sequence = sequence;
        if (!value.bytes.empty()) std::memcpy(reply.get() + 1, value.bytes.data(), value.bytes.size());
        return reply;
    }

    const Script& script_;
    TestClock& clock_;
    std::set<xcb_atom_t> learnt_;  // the names the transfer has looked up
    xcb_atom_t text_targets_[x11::kTextTargetCount];
    std::deque<Happening> events_;
    std::deque<Change> changes_;
    std::optional<Value> property_;
    const std::vector<Chunk>* chunks_ = nullptr;
    std::size_t next_chunk_ = 0;
    const Answer* answer_ = nullptr;  // the owner's answer being read
    int value_takes_ = 0;             // the reads of its value so far
    std::uint16_t sequence_ = 0;      // of the last request carried out
};

// A transfer over the scripted server, on a clock that starts at 0.
struct Outcome {
    std::optional<std::string> text;  // none: nothing, as the tool writes nothing
    std::vector<std::string> requests;
    std::int64_t ended_ms;
    int takes;
};

Outcome Transfer(const Script& script) {
    TestClock clock;
    ScriptedServer server(script, clock);
    TextLimit limit(script.room);
    x11::SelectionTransfer<ScriptedServer> transfer(server, clock, limit);
    const BlockView block = transfer.Read();
    Outcome outcome{std::nullopt, server.requests, clock.now_ms, server.takes};
    if (block.data != nullptr) outcome.text = std::string(block.data, block.size - 1);
    return outcome;
}

struct TransferCase {
    const char* name;
    Script script;
    std::optional<std::string> text;
    std::vector<std::string> requests;
    std::int64_t ended_ms = -1;  // where it matters
    int takes = -1;              // the property's reads, where they matter
};

void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

class X11TransferTest : public testing::TestWithParam<TransferCase> {};

TEST_P(X11TransferTest, TakesTheTextInOrderAndInTime) {
    const TransferCase& c = GetParam();
    const Outcome outcome = Transfer(c.script);
    EXPECT_EQ(outcome.text, c.text);
    EXPECT_EQ(outcome.requests, c.requests);
    if (c.ended_ms >= 0) {
        EXPECT_EQ(outcome.ended_ms, c.ended_ms);
    }
    if (c.takes >= 0) {
        EXPECT_EQ(outcome.takes, c.takes);
    }
}

const std::string k4000(4000, 'a');
const std::string k3000(3000, 'b');

// The order of requests: UTF8_STRING first; TARGETS only where that gave no
// text, then the types it lists, best first, as the owner spells them.
INSTANTIATE_TEST_SUITE_P(
    Orderings, X11TransferTest,
    testing::Values(
        TransferCase{"OneRequestForUtf8",
                     {.answers = {{"UTF8_STRING", 0, false, "UTF8_STRING", 8, "abc"}}},
                     "abc",
                     {"UTF8_STRING"}},
        TransferCase{"RefusalThenBestListed",
                     {.answers = {{"UTF8_STRING", 0, true},
                                  {"TARGETS", 0, false, "ATOM", 32, AtomList({"TARGETS", "text/plain", "STRING"})},
                                  {"STRING", 0, false, "STRING", 8, "abc"},
                                  {"text/plain", 0, false, "text/plain", 8, "wrong"}}},
                     "abc",
                     {"UTF8_STRING", "TARGETS", "STRING"}},
        TransferCase{"NonTextThenTheOwnersSpelling",
                     {.answers = {{"UTF8_STRING", 0, false, "image/png", 8, "\x89PNG"},
                                  {"TARGETS", 0, false, "ATOM", 32,
                                   AtomList({"image/png", "text/plain;Charset=UTF-8", "STRING"})},
                                  {"text/plain;Charset=UTF-8", 0, false, "text/plain;Charset=UTF-8", 8, "abc"}}},
                     "abc",
                     {"UTF8_STRING", "TARGETS", "text/plain;Charset=UTF-8"}},
        TransferCase{"AnsweredUnderATextTypeOfItsOwnSpelling",
                     {.answers = {{"UTF8_STRING", 0, false, "text/plain; charset=UTF-8", 8, "abc"}}},
                     "abc",
                     {"UTF8_STRING"}},
        TransferCase{"WrongFormatIsNoText",
                     {.answers = {{"UTF8_STRING", 0, false, "UTF8_STRING", 16, "abcd"},
                                  {"TARGETS", 0, true},
                                  {"STRING", 0, false, "STRING", 8, "abc"}}},
                     "abc",
                     {"UTF8_STRING", "TARGETS", "STRING"}},
        TransferCase{"NothingGivenAtAll", {.answers = {}}, std::nullopt, {"UTF8_STRING", "TARGETS", "STRING"}},
        TransferCase{"OthersEventsPassBy",
                     {.answers = {{"UTF8_STRING", 0, false, "UTF8_STRING", 8, "abc", {}, true}}},
                     "abc",
                     {"UTF8_STRING"}},
        TransferCase{"IncrChunksInOrder",
                     {.answers = {{"UTF8_STRING", 0, false, "INCR", 32, "", {{5, "ab"}, {5, "cd"}, {5, ""}}}}},
                     "abcd",
                     {"UTF8_STRING"}},
        TransferCase{
            "IncrEmptyText", {.answers = {{"UTF8_STRING", 0, false, "INCR", 32, "", {{5, ""}}}}}, "", {"UTF8_STRING"}},
        TransferCase{"IncrChunkAnnouncedTwiceIsNoEnd",
                     {.answers = {{"UTF8_STRING",
                                   0,
                                   false,
                                   "INCR",
                                   32,
                                   "",
                                   {{5, "ab", Quirk::kAnnouncedTwice}, {5, "cd", Quirk::kAnnouncedTwice}, {5, ""}}}}},
                     "abcd",
                     {"UTF8_STRING"}},
        TransferCase{"IncrChunkDeletedByAnotherLeavesNoHole",
                     {.answers = {{"UTF8_STRING",
                                   0,
                                   false,
                                   "INCR",
                                   32,
                                   "",
                                   {{5, "ab"}, {5, "cd", Quirk::kDeletedByAnother}, {5, "ef"}, {5, ""}}}}},
                     std::nullopt,
                     {"UTF8_STRING"},
                     10}),
    [](const testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

// A value longer than one reply is measured by its first piece: one that
// fits its room is taken in pieces; one past it is given up with no more
// of it taken. An INCR chunk that long comes in pieces too.
INSTANTIATE_TEST_SUITE_P(
    Pieces, X11TransferTest,
    testing::Values(
        TransferCase{"ValueInPieces",
                     {.answers = {{"UTF8_STRING", 0, false, "UTF8_STRING", 8, "abcdefghij"}}, .piece_bytes = 4},
                     "abcdefghij",
                     {"UTF8_STRING"},
                     -1,
                     3},
        TransferCase{
            "ValuePastTheRoomIsNotTaken",
            {.answers = {{"UTF8_STRING", 0, false, "UTF8_STRING", 8, "abcdefghij"}}, .piece_bytes = 4, .room = 9},
            std::nullopt,
            {"UTF8_STRING"},
            -1,
            1},
        // One value is one value: replaced between two of its pieces by
        // another of the same size and type, it gives nothing, never a mix
        // of the two; replaced before its first piece, the new one whole.
        TransferCase{
            "ValueReplacedBetweenItsPiecesIsNoText",
            {.answers =
                 {{.target = "UTF8_STRING", .bytes = "abcdefghij", .replaced_by = "ABCDEFGHIJ", .replaced_before = 1}},
             .piece_bytes = 4},
            std::nullopt,
            {"UTF8_STRING"}},
        TransferCase{
            "ValueReplacedBeforeItsLastPieceIsNoText",
            {.answers =
                 {{.target = "UTF8_STRING", .bytes = "abcdefghij", .replaced_by = "ABCDEFGHIJ", .replaced_before = 2}},
             .piece_bytes = 4},
            std::nullopt,
            {"UTF8_STRING"}},
        TransferCase{"ValueReplacedBeforeItsFirstPieceIsTheNewOne",
                     {.answers = {{.target = "UTF8_STRING", .bytes = "abcdefghij", .replaced_by = "ABCDEFGHIJ"}},
                      .piece_bytes = 4},
                     "ABCDEFGHIJ",
                     {"UTF8_STRING"}},
        // A TARGETS list is read whole: its one text type may come past
        // its first piece.
        TransferCase{
            "TextTypeListedPastTheFirstPiece",
            {.answers = {{"UTF8_STRING", 0, true},
                         {"TARGETS", 0, false, "ATOM", 32, AtomList({"TARGETS", "image/png", "image/jpeg", "TEXT"})},
                         {"TEXT", 0, false, "TEXT", 8, "abc"}},
             .piece_bytes = 8},
            "abc",
            {"UTF8_STRING", "TARGETS", "TEXT"}},
        TransferCase{"IncrChunkInPieces",
                     {.answers = {{"UTF8_STRING", 0, false, "INCR", 32, "", {{5, "abcdefgh"}, {5, "ij"}, {5, ""}}}},
                      .piece_bytes = 4},
                     "abcdefghij",
                     {"UTF8_STRING"}}),
    [](const testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

// The waits, in milliseconds: the server has 3 s for each exchange; the
// owner 10 s in all for its first answer, however many requests that
// takes; then every 3 s must bring 4,000 bytes more, counted afresh from
// each renewal.
INSTANTIATE_TEST_SUITE_P(
    Waits, X11TransferTest,
    testing::Values(TransferCase{"ServerAnswersWithin3s",
                                 {.prepare_ms = 2999, .answers = {{"UTF8_STRING", 0, false, "UTF8_STRING", 8, "abc"}}},
                                 "abc",
                                 {"UTF8_STRING"},
                                 2999},
                    TransferCase{"ServerAt3s",
                                 {.prepare_ms = 3000, .answers = {{"UTF8_STRING", 0, false, "UTF8_STRING", 8, "abc"}}},
                                 std::nullopt,
                                 {},
                                 3000},
                    TransferCase{"FirstAnswerWithin10s",
                                 {.answers = {{"UTF8_STRING", 9999, false, "UTF8_STRING", 8, "abc"}}},
                                 "abc",
                                 {"UTF8_STRING"},
                                 9999},
                    TransferCase{"FirstAnswerAt10s",
                                 {.answers = {{"UTF8_STRING", 10000, false, "UTF8_STRING", 8, "abc"}}},
                                 std::nullopt,
                                 {"UTF8_STRING"},
                                 10000},
                    TransferCase{"TenSecondsAcrossRequests",
                                 {.answers = {{"UTF8_STRING", 6000, true},
                                              {"TARGETS", 3000, false, "ATOM", 32, AtomList({"STRING"})},
                                              {"STRING", 1001, false, "STRING", 8, "abc"}}},
                                 std::nullopt,
                                 {"UTF8_STRING", "TARGETS", "STRING"},
                                 10000},
                    TransferCase{"Every3sBrings4000Bytes",
                                 {.answers = {{"UTF8_STRING",
                                               0,
                                               false,
                                               "INCR",
                                               32,
                                               "",
                                               {{2999, k4000}, {2999, k4000}, {2999, k4000}, {2999, ""}}}}},
                                 k4000 + k4000 + k4000,
                                 {"UTF8_STRING"},
                                 11996},
                    TransferCase{"ShortOfProgressIn3s",
                                 {.answers = {{"UTF8_STRING", 0, false, "INCR", 32, "", {{2000, k3000}, {1001, "b"}}}}},
                                 std::nullopt,
                                 {"UTF8_STRING"},
                                 3000},
                    TransferCase{"ProgressCountedAfreshAfterARenewal",
                                 {.answers = {{"UTF8_STRING",
                                               0,
                                               false,
                                               "INCR",
                                               32,
                                               "",
                                               {{2000, k3000},
                                                {900, std::string(1000, 'c')},
                                                {2100, std::string(3999, 'd')},
                                                {1000, "e"},
                                                {0, ""}}}}},
                                 std::nullopt,
                                 {"UTF8_STRING"},
                                 5900},
                    TransferCase{"ATrickleEndsAfter3s",
                                 {.answers = {{"UTF8_STRING",
                                               0,
                                               false,
                                               "INCR",
                                               32,
                                               "",
                                               {{1000, "a"}, {1000, "b"}, {1000, "c"}, {1000, "d"}, {0, ""}}}}},
                                 std::nullopt,
                                 {"UTF8_STRING"},
                                 3000}),
    [](const testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace clipdump::platform
