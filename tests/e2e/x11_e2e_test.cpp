// The built tool against a real X server (Xvfb, started by the CTest
// fixture) and real selection owners: xclip, and the project's own
// clipdump_test_owner for what xclip cannot be made to do.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "e2e_files.h"
#include "memory_cgroup.h"
#include "process.h"

namespace clipdump::testing {
namespace {

using namespace std::string_literals;

// Who owns the clipboard: nobody, xclip, or the test owner in the mode of
// that name (see x11_owner.cpp).
constexpr const char* kNoOwner = "";
constexpr const char* kXclip = "xclip";

class X11EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string display = FixtureValue("CLIPDUMP_XVFB_DIR", "display");
        ASSERT_FALSE(display.empty()) << "run through ctest, which starts Xvfb";
        display_env_ = "DISPLAY=" + display;
    }

    // Puts `text` on the clipboard, held by `owner` until the test ends.
    void Own(const std::string& owner, const std::string& text, std::size_t chunk = 4096) {
        if (owner == kNoOwner) return;
        const std::string file = WriteTempFile("clipboard", text);
        if (owner == kXclip) {
            owner_ = std::make_unique<BackgroundProcess>(
                std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i", file},
                std::vector<std::string>{display_env_});
            if (AnswersEventually({"/usr/bin/xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"},
                                  {display_env_})) {
                return;
            }
            FAIL() << "xclip did not take the clipboard" << (owner_->Running() ? "" : ": it has ended");
        }
        owner_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{CLIPDUMP_TEST_OWNER, owner, file, std::to_string(chunk)},
            std::vector<std::string>{display_env_});
        ASSERT_TRUE(owner_->WaitForLine("ready")) << "the test owner did not take the clipboard";
    }

    ProcessResult Dump(ProcessOptions options = {}, const std::vector<std::string>& args = {}) {
        options.env.push_back(display_env_);
        std::vector<std::string> argv = ToolCommand();
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, options);
    }

    static std::string display_env_;
    std::unique_ptr<BackgroundProcess> owner_;
};

std::string X11EndToEnd::display_env_;

struct TextCase {
    const char* name;
    const char* owner;
    CaseText clipboard;
    ExpectedOut out;
    std::size_t chunk = 4096;
    bool stalls = false;  // the owner answers, then makes too little progress
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class X11Text : public X11EndToEnd, public ::testing::WithParamInterface<TextCase> {};

TEST_P(X11Text, WritesTheTextExactly) {
    const TextCase& c = GetParam();
    const std::string clipboard = c.clipboard.Bytes();
    const std::string out = c.out.value_or(clipboard);
    Own(c.owner, clipboard, c.chunk);
    const ProcessResult r = Dump();
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == out) << r.out.size() << " bytes of " << out.size();
    EXPECT_EQ(r.err, "");
    // An owner that gives no text holds the run no longer than the limits.
    // (A text that comes whole takes as long as the machine needs to move it.)
    if (c.stalls) {
        ExpectEndedOneStallAfterProgress(r);
    } else if (out.empty()) {
        EXPECT_LT(r.seconds, kOwnerWaitBound) << "it waited too long";
    }
}

// Sizes of sample texts: INCR in xclip's chunks, INCR in the test owner's,
// and a few chunks.
constexpr std::size_t kLarge = 3 << 20;
constexpr std::size_t kMedium = 100000;
constexpr std::size_t kSmall = 500;

INSTANTIATE_TEST_SUITE_P(
    Owners, X11Text,
    ::testing::Values(
        TextCase{"Abc", kXclip, "abc", "abc"},
        TextCase{"LineEnds", kXclip, "one\r\ntwo\nthree\n\n", "one\r\ntwo\nthree\n\n"},
        TextCase{"HighBytes", kXclip, "caf\xc3\xa9 \xe9\xff\x80\x01", "caf\xc3\xa9 \xe9\xff\x80\x01"},
        TextCase{"LargeIncr", kXclip, CaseText::Sample(kLarge), kWhole},
        TextCase{"BytesAfterNul", "text", "ab\0cd\n"s, "ab"}, TextCase{"FirstByteNul", "text", "\0abc"s, ""},
        TextCase{"EmptyText", "text", "", ""}, TextCase{"StringOnly", "string", "latin \xe9\n", "latin \xe9\n"},
        // Whatever text type the owner lists alone, and whatever text type it
        // labels its answer with, the bytes come through unchanged.
        TextCase{"OnlyMimeUtf8", "only=text/plain;charset=utf-8", "caf\xc3\xa9\n", "caf\xc3\xa9\n"},
        TextCase{"OnlyText", "only=TEXT", "caf\xc3\xa9\n", "caf\xc3\xa9\n"},
        TextCase{"OnlyMimePlain", "only=text/plain", "plain\n", "plain\n"},
        TextCase{"LabelledText", "label=TEXT", "caf\xc3\xa9\n", "caf\xc3\xa9\n"},
        TextCase{"LabelledCString", "label=C_STRING", "c\n", "c\n"},
        TextCase{"LabelledMimeUtf8", "label=text/plain;charset=utf-8", "u\n", "u\n"},
        TextCase{"LabelledOtherCharset", "label=text/plain;charset=iso-8859-1", "\xe9\n", "\xe9\n"},
        TextCase{"TargetsRefused", "no-targets", "still\ntext", "still\ntext"},
        // Each type that the owner lists is asked in turn, past one it
        // refuses.
        TextCase{"NextTypeAfterARefusal", "refuse=STRING", "caf\xc3\xa9\n", "caf\xc3\xa9\n"},
        // ... and one that it answers with what is not text.
        TextCase{"NextTypeAfterNonText", "not-text=STRING", "caf\xc3\xa9\n", "caf\xc3\xa9\n"},
        // A MIME type however MIME lets it be spelled: case, spaces, quotes.
        TextCase{"OnlyMimeUtf8Spaced", "only=text/plain; charset=utf-8", "s\n", "s\n"},
        TextCase{"OnlyMimeUtf8Upper", "only=TEXT/PLAIN;CHARSET=UTF-8", "u\n", "u\n"},
        TextCase{"OnlyMimeUtf8Quoted", "only=text/plain;charset=\"utf-8\"", "q\n", "q\n"},
        TextCase{"OnlyMimePlainUpper", "only=Text/Plain", "p\n", "p\n"},
        // Its one text type listed after many others, each looked up.
        TextCase{"TextTypeAfterSeventyOthers", "after=70,text/plain;charset=UTF-8", "late\n", "late\n"},
        // A list of 4 MB, read whole, its one other atom looked up once.
        TextCase{"TextTypeAfterOneOtherAMillionTimes", "repeat=1000000,TEXT", "late\n", "late\n"},
        // Slower than the stall timeout, within the wait for a first answer.
        TextCase{"SlowFirstAnswer", "slow=4500", CaseText::Sample(kLarge), kWhole},
        TextCase{"IncrSmallChunks", "incr", CaseText::Sample(kMedium), kWhole, 1000},
        TextCase{"IncrOneByteChunks", "incr", "a\nb\r\nc", "a\nb\r\nc", 1},
        TextCase{"IncrSizeHintLies", "incr-liar", CaseText::Sample(kMedium), kWhole, 8192},
        TextCase{"IncrForgedChunkNotice", "incr-forged", CaseText::Sample(kMedium), kWhole, 8192},
        // Slow, as Tk is: a chunk of its size at a time, each within the
        // stall timeout.
        TextCase{"IncrSlowButSteady", "incr-pace=2000", CaseText::Sample(8000), kWhole, 4000},
        // Nothing is written, and it ends by itself, within the limits.
        TextCase{"NoOwner", kNoOwner, "", ""}, TextCase{"OwnerRefuses", "refuse", "abc", ""},
        TextCase{"NotText", "not-text", "abc", ""}, TextCase{"LabelledImage", "label=image/png", "abc", ""},
        TextCase{"OwnerSilent", "silent", "abc", ""}, TextCase{"OwnerSilentAfterTargets", "targets-only", "abc", ""},
        TextCase{"OwnerStallsMidTransfer", "incr-stall", CaseText::Sample(kMedium), "", 1000, true},
        TextCase{"OwnerDiesMidTransfer", "incr-die", CaseText::Sample(kMedium), "", 1000},
        // A byte every 2.5 s is no progress, however long it goes on.
        TextCase{"OwnerTrickles", "incr-pace=2500", CaseText::Sample(30), "", 1, true},
        // Nor after a fast start: the bytes count afresh in each period.
        TextCase{"OwnerTricklesAfterAFastStart", "incr-burst=2500", CaseText::Sample(8030), "", 8000, true}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// GTK 3, as a desktop application holds the clipboard: several MiB of
// UTF-8, served in INCR chunks of GTK's choosing.
TEST_F(X11EndToEnd, RealToolkitOwnerGivesTheExactBytes) {
    const std::string text = Utf8SampleText(4 << 20);
    BackgroundProcess gtk({"/usr/bin/python3", CLIPDUMP_GTK_OWNER, WriteTempFile("gtk", text)},
                          {display_env_, "NO_AT_BRIDGE=1"});
    ASSERT_TRUE(gtk.WaitForLine("ready")) << "GTK did not take the clipboard";
    const ProcessResult r = Dump();
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == text) << r.out.size() << " bytes of " << text.size();
    EXPECT_EQ(r.err, "");
}

// A run stopped for longer than a stall (Ctrl-Z and fg, a frozen
// container) while its owner delivers steadily goes on where it stopped:
// the owner's chunk was waiting, and the stall is not the owner's.
TEST_F(X11EndToEnd, RunStoppedWhileItsOwnerDeliversGoesOn) {
    const std::string text = SampleText(1 << 20);
    Own("incr-pace=50", text, 20000);
    const ProcessResult r = RunProcess(StoppedAWhile({CLIPDUMP_BINARY}, 0.5, 4), {.env = {display_env_}});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == text) << r.out.size() << " bytes of " << text.size();
}

// A short text takes one request to the owner; TARGETS is asked only of an
// owner that will not give UTF8_STRING.
TEST_F(X11EndToEnd, ShortTextTakesOneRequest) {
    Own("text-log", "one line");
    const ProcessResult r = Dump();
    EXPECT_EQ(r.out, "one line");
    EXPECT_EQ(owner_->LinesWithin(0.5), std::vector<std::string>{"asked UTF8_STRING"});
}

// An owner that writes two chunks for each one taken: one of the two
// notices finds the property already gone, which is no end. Owners race:
// it is read whole every time, not only when its notices happen to come one
// by one.
TEST_F(X11EndToEnd, AppendingOwnerIsReadWholeEveryTime) {
    const std::string text = SampleText(kSmall);
    for (int run = 0; run < 8; ++run) {
        Own("incr-append", text, 10);
        const ProcessResult r = Dump();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, text) << "run " << run;
        owner_.reset();
    }
}

// A value longer than one reply, which its owner replaces again and again
// with another of the same size and type while it is read: one of the two
// whole, or nothing, never a mix of the two.
TEST_F(X11EndToEnd, ValueReplacedWhileReadIsOneValueOrNone) {
    const std::string text = SampleText(2 << 20);
    const std::string reversed(text.rbegin(), text.rend());
    for (int run = 0; run < 5; ++run) {
        Own("replace", text);
        const ProcessResult r = Dump();
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.empty() || r.out == text || r.out == reversed)
            << "run " << run << ": " << r.out.size() << " bytes of neither";
        owner_.reset();
    }
}

// An owner that deletes a chunk itself and goes on: the text is whole when
// the chunk was read before the owner deleted it; when not, it would have a
// hole, and nothing is written at all. Which of the two happens is a race.
TEST_F(X11EndToEnd, ChunkDeletedUnreadLeavesNoHole) {
    const std::string text = SampleText(kSmall);
    for (int run = 0; run < 5; ++run) {
        Own("incr-self-delete", text, 5);
        const ProcessResult r = Dump();
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.empty() || r.out == text) << "run " << run << ": " << r.out.size() << " bytes";
        owner_.reset();
    }
}

// A server that does not complete the connection in time is a clipboard
// that cannot be opened; one that stops in the middle of a reply ends the
// read quietly. Either way within the 3 s limit, whatever libxcb waits for,
// and standard error holds the tool's message alone.
TEST_F(X11EndToEnd, StuckOrRefusingServersAreBounded) {
    struct Case {
        const char* mode;
        int status;
    };
    for (const Case c : {Case{"x11-silent", 255}, Case{"x11-setup-stalls", 255}, Case{"x11-backlog", 255},
                         Case{"x11-refuse", 255}, Case{"x11-reply-stalls", 0}}) {
        const HostileServer server(CLIPDUMP_HOSTILE_SERVER, c.mode);
        ASSERT_NE(server.address(), "") << c.mode << " did not start";
        const ProcessResult r = RunProcess({CLIPDUMP_BINARY}, {.env = {"DISPLAY=" + server.address()}});
        EXPECT_EQ(r.status, c.status) << c.mode;
        EXPECT_EQ(r.out, "") << c.mode;
        EXPECT_EQ(r.err, c.status == 255 ? "Can't Open Clipboard.\n" : "") << c.mode;
        EXPECT_LT(r.seconds, kServerWaitBound) << c.mode;
    }
}

// A server that is never reached, however it stalls (accepting no one,
// never answering, stopping within its setup, where libxcb waits in a read
// of its own, or completing it too late), is given up 3 s and no more after
// the run's start. Run alone (tests/e2e/CMakeLists.txt): the bound leaves
// no room for a machine that the tests keep busy.
TEST_F(X11EndToEnd, StuckServerIsGivenUpWithin3Seconds) {
    for (const char* mode : {"x11-backlog", "x11-silent", "x11-setup-stalls", "x11-late-setup"}) {
        ExpectNotReachedInTime(mode, "DISPLAY");
    }
}

// A grab held by another client keeps the server from completing the
// connection: the clipboard cannot be opened, as on Windows while another
// program holds it.
TEST_F(X11EndToEnd, GrabbedServerCannotBeOpened) {
    Own(kXclip, "abc");
    {
        BackgroundProcess grab({CLIPDUMP_TEST_OWNER, "grab", WriteTempFile("grab", "")}, {display_env_});
        ASSERT_TRUE(grab.WaitForLine("ready"));
        const ProcessResult r = Dump();
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Can't Open Clipboard.\n");
        EXPECT_LT(r.seconds, kServerWaitBound);
    }
    EXPECT_EQ(Dump().out, "abc") << "the server was not freed";
}

TEST_F(X11EndToEnd, NoDisplayIsTheOneReportedFailure) {
    const ProcessResult r = RunProcess({CLIPDUMP_BINARY}, {.env = {"DISPLAY=:65000"}});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Can't Open Clipboard.\n");
}

TEST_F(X11EndToEnd, ArgumentsChangeNothing) {
    Own(kXclip, "same\nbytes");
    const std::vector<std::vector<std::string>> argument_lists = {
        {"-o"}, {"--help", "/?", "-h"}, {"a b \"c\" 'd'", "", "\\"}, {std::string(100000, 'x')}};
    for (const auto& args : argument_lists) {
        const ProcessResult r = Dump({}, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "same\nbytes");
        EXPECT_EQ(r.err, "");
    }
}

// Each way out, as a shell hands it over: a pipe, a file, a file appended
// to (>>), a terminal. Where the system moves the bytes for the tool, or
// refuses to (a sandbox's filter: EPERM; a kernel without the calls:
// ENOSYS), the same bytes arrive, once each: a text in one value from the
// heap, one in chunks from its memory file.
struct WayOut {
    const char* name;
    OutputTo out;
};
constexpr WayOut kWaysOut[] = {{"pipe", OutputTo::kPipe},
                               {"file", OutputTo::kFile},
                               {"appended file", OutputTo::kAppendedFile},
                               {"terminal", OutputTo::kTerminal}};

// What reached the way out: the captured bytes, or the file's, less what it
// held before.
std::string Received(const WayOut& way, const ProcessResult& r, const std::string& path, std::size_t kept) {
    if (way.out != OutputTo::kFile && way.out != OutputTo::kAppendedFile) return r.out;
    const std::string file = ReadFile(path);
    return file.size() < kept ? "" : file.substr(kept);
}

TEST_F(X11EndToEnd, EveryWayOutGetsTheSameBytes) {
    const std::string text = SampleText(kLarge);
    const std::string path = TestFolder() + "out";
    const std::string before = "already there\n";
    for (const char* owner : {"text", "incr"}) {
        Own(owner, text, 256 << 10);
        for (const char* refused :
             {"", "refuse=splice,copy_file_range,sendfile:ENOSYS", "refuse=splice,copy_file_range,sendfile:EPERM"}) {
            for (const WayOut& way : kWaysOut) {
                WriteTempFile("out", way.out == OutputTo::kAppendedFile ? before : "");
                std::vector<std::string> argv{CLIPDUMP_BINARY};
                if (*refused != '\0') argv = Launched({refused}, CLIPDUMP_BINARY);
                const ProcessResult r = RunProcess(argv, {.env = {display_env_}, .out = way.out, .out_file = path});
                const std::string kept = way.out == OutputTo::kAppendedFile ? before : "";
                EXPECT_EQ(r.status, 0) << owner << ", " << way.name << ", " << refused;
                EXPECT_EQ(r.err, "") << owner << ", " << way.name << ", " << refused;
                if (way.out == OutputTo::kAppendedFile) {
                    EXPECT_EQ(ReadFile(path).substr(0, kept.size()), kept) << owner << ", " << refused;
                }
                const std::string got = Received(way, r, path, kept.size());
                EXPECT_TRUE(got == text) << owner << ", " << way.name << ", " << refused << ": " << got.size()
                                         << " bytes of " << text.size();
            }
        }
    }
}

TEST_F(X11EndToEnd, OutputThatCannotBeWrittenEndsQuietly) {
    Own(kXclip, SampleText(kLarge));
    for (const ProcessOptions& options :
         {ProcessOptions{.out = OutputTo::kClosed}, ProcessOptions{.out = OutputTo::kBrokenPipe},
          ProcessOptions{.out = OutputTo::kFile, .out_file = "/dev/full"}}) {
        const ProcessResult r = Dump(options);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

// A write that fails once, as on a full disk that another program then
// frees, ends the output there: what was written is the start of the text,
// with no hole and nothing twice, however many writes came before, and
// nothing after it. A text in one value is held on the heap, one in chunks
// in a memory file: both are written alike, through each way out. (The
// failing calls take 64 KiB at most.)
TEST_F(X11EndToEnd, FailedWriteEndsTheOutputWithNoHole) {
    const std::string text = SampleText(kLarge);
    const std::string path = TestFolder() + "out";
    for (const char* owner : {"text", "incr"}) {
        Own(owner, text, 256 << 10);
        for (const WayOut& way : kWaysOut) {
            for (const int failing : {1, 2, 5}) {
                WriteTempFile("out", "");
                const ProcessResult r = Dump({.env = {"LD_PRELOAD=" CLIPDUMP_FAILING_WRITE_LIBRARY,
                                                      "CLIPDUMP_FAILING_WRITE=" + std::to_string(failing),
                                                      // The sanitizers' runtime then comes second.
                                                      "ASAN_OPTIONS=verify_asan_link_order=0"},
                                              .out = way.out,
                                              .out_file = path});
                const std::string got = Received(way, r, path, 0);
                EXPECT_EQ(r.status, 0) << owner << ", " << way.name << ", write " << failing;
                EXPECT_EQ(r.err, "") << owner << ", " << way.name << ", write " << failing;
                // As many bytes as the calls before took, or fewer where a
                // way was refused first.
                EXPECT_LE(got.size(), static_cast<std::size_t>(failing - 1) * 65536)
                    << owner << ", " << way.name << ", write " << failing;
                EXPECT_TRUE(text.compare(0, got.size(), got) == 0)
                    << owner << ", " << way.name << ", write " << failing << ": not the start of the text";
            }
        }
    }
}

// A non-blocking pipe that fills up again and again is waited on, not
// given up on: every byte arrives.
TEST_F(X11EndToEnd, SlowReaderOnANonBlockingPipeGetsEveryByte) {
    const std::string text = SampleText(kLarge);
    Own(kXclip, text);
    const ProcessResult r = Dump({.out = OutputTo::kNonBlockingPipe});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == text) << r.out.size() << " bytes of " << text.size();
    EXPECT_EQ(r.err, "");
}

// An X server of a test's own, stopped when the test ends, however it ends.
class PrivateXServer {
public:
    PrivateXServer() : dir_(TestFolder() + "xvfb") {
        started_ = RunProcess({"/bin/sh", CLIPDUMP_XVFB_FIXTURE, "start", dir_}).status == 0;
    }
    ~PrivateXServer() { RunProcess({"/bin/sh", CLIPDUMP_XVFB_FIXTURE, "stop", dir_}); }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    bool started() const { return started_; }
    std::string display_env() const { return "DISPLAY=" + FirstLineOf(dir_ + "/display"); }
    std::string pid() const { return FirstLineOf(dir_ + "/xvfb.pid"); }

private:
    std::string dir_;
    bool started_ = false;
};

// An X server that goes away in the middle of a transfer ends the run at
// once, quietly. This test has a server of its own to lose.
TEST_F(X11EndToEnd, ServerGoingAwayMidTransferEndsQuietly) {
    const PrivateXServer server;
    ASSERT_TRUE(server.started());
    BackgroundProcess owner({CLIPDUMP_TEST_OWNER, "incr-stall", WriteTempFile("dying", SampleText(kMedium)), "1000"},
                            {server.display_env()});
    ASSERT_TRUE(owner.WaitForLine("ready"));
    BackgroundProcess killer({"/bin/sh", "-c", "sleep 1; kill " + server.pid()});
    const ProcessResult r = RunProcess({CLIPDUMP_BINARY}, {.env = {server.display_env()}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_LT(r.seconds, 2.5) << "it waited for the stall timeout instead";
}

// With 0 and 2 closed at start, the X connection must not land on either, or
// it would be mistaken for a standard handle.
TEST_F(X11EndToEnd, ClosedStandardDescriptorsAreNotTaken) {
    Own("text", "still\nfine");
    ProcessResult r = Dump({.close_fds = {0, 2}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "still\nfine");

    r = Dump({.out = OutputTo::kClosed, .close_fds = {0, 2}});
    EXPECT_EQ(r.status, 0);
}

// What a parent leaves across exec changes neither the bounds nor the
// statuses. A blocked or ignored SIGALRM still lets the watchdog end a wait
// inside libxcb.
TEST_F(X11EndToEnd, InheritedAlarmSignalKeepsTheWatchdog) {
    struct Case {
        const char* mode;
        int status;
    };
    for (const char* setting : {"block=ALRM", "ignore=ALRM"}) {
        for (const Case c : {Case{"x11-setup-stalls", 255}, Case{"x11-reply-stalls", 0}}) {
            const HostileServer server(CLIPDUMP_HOSTILE_SERVER, c.mode);
            ASSERT_NE(server.address(), "") << c.mode << " did not start";
            const ProcessResult r =
                RunProcess(Launched({setting}, CLIPDUMP_BINARY), {.env = {"DISPLAY=" + server.address()}});
            EXPECT_EQ(r.status, c.status) << setting << " " << c.mode;
            EXPECT_EQ(r.err, c.status == 255 ? "Can't Open Clipboard.\n" : "") << setting << " " << c.mode;
            EXPECT_LT(r.seconds, kServerWaitBound) << setting << " " << c.mode;
        }
    }
}

// An interval timer left running, or a SIGALRM that it raised behind a
// blocked mask and that is still pending, ends nothing early: the text of a
// slow owner still comes whole. The running timer first fires 500 ms after
// exec, within the owner's second of silence: no program can act on it
// before it has started, and a sanitizer's runtime, on a busy machine, has
// taken more than 100 ms to start.
TEST_F(X11EndToEnd, InheritedTimersEndNothingEarly) {
    const std::string text = SampleText(kMedium);
    Own("slow=1000", text, 1000);
    for (const std::vector<std::string>& settings :
         {std::vector<std::string>{"timer=real:100,500"}, std::vector<std::string>{"block=ALRM", "timer=real:1"}}) {
        const std::string setting = settings.front();
        const ProcessResult r = RunProcess(Launched(settings, CLIPDUMP_BINARY), {.env = {display_env_}});
        EXPECT_EQ(r.status, 0) << setting;
        EXPECT_TRUE(r.out == text) << setting << ": " << r.out.size() << " bytes";
        EXPECT_EQ(r.err, "") << setting;
    }
}

// A file-size limit, or a reader gone, fails the write that meets it, and
// the run ends quietly, whatever the parent did with the signal; what was
// written before stays. A text in one value is held on the heap; one that
// comes in chunks, in a memory file, which the same limit stops: there the
// text moves to the heap, and is written as far as the limit allows too.
TEST_F(X11EndToEnd, InheritedOutputLimitsEndQuietly) {
    const std::string path = TestFolder() + "limited";
    const auto run = [&](const char* setting) {
        std::vector<std::string> settings{"fsize=65536"};
        if (*setting != '\0') settings.push_back(setting);
        return RunProcess(Launched(settings, CLIPDUMP_BINARY),
                          {.env = {display_env_}, .out = OutputTo::kFile, .out_file = path});
    };
    for (const char* setting : {"", "ignore=XFSZ", "block=XFSZ"}) {
        const std::string one_value = SampleText(kMedium);
        Own("text", one_value);
        ProcessResult r = run(setting);
        EXPECT_EQ(r.status, 0) << setting;
        EXPECT_EQ(r.err, "") << setting;
        EXPECT_TRUE(ReadFile(path) == one_value.substr(0, 65536)) << setting;

        const std::string chunked = SampleText(kLarge);
        Own("incr", chunked, 256 << 10);
        r = run(setting);
        EXPECT_EQ(r.status, 0) << setting;
        EXPECT_EQ(r.err, "") << setting;
        EXPECT_TRUE(ReadFile(path) == chunked.substr(0, 65536)) << setting;
    }
    Own(kXclip, SampleText(kLarge));
    for (const char* setting : {"block=PIPE", "ignore=PIPE"}) {
        const ProcessResult r =
            RunProcess(Launched({setting}, CLIPDUMP_BINARY), {.env = {display_env_}, .out = OutputTo::kBrokenPipe});
        EXPECT_EQ(r.status, 0) << setting;
        EXPECT_EQ(r.err, "") << setting;
    }
}

// A text that the run's memory limits leave no room for is given up as soon
// as it passes that room, in the middle of its INCR transfer; within them,
// it comes whole.
TEST_F(X11EndToEnd, MemoryLimitsAreKept) {
    const std::string text = SampleText(kLimitedText);
    ExpectMemoryLimitsKept([&] { Own("incr", text, 1 << 20); }, {display_env_}, text);
}

#ifndef CLIPDUMP_SANITIZED
TEST_F(X11EndToEnd, MemoryLimitIsKeptInAContainer) {
    const std::string text = SampleText(kLimitedText);
    ExpectMemoryLimitKeptInAContainer([&] { Own("incr", text, 1 << 20); }, {display_env_}, text);
}
#endif

// A text in one value larger than a small cgroup leaves room for is
// measured by its first piece and given up before more of it is taken:
// nothing, status 0, never a kill. (The sanitizers' runtime alone takes
// more than such a cgroup holds.)
#ifndef CLIPDUMP_SANITIZED
TEST_F(X11EndToEnd, OneValuePastASmallCgroupIsGivenUpUnkilled) {
    const MemoryCgroup cgroup(4 << 20);
    if (!cgroup.unavailable().empty()) CLIPDUMP_NOT_HERE(cgroup.unavailable());
    Own("text", SampleText(6 << 20));
    const ProcessResult r =
        RunProcess(Launched({"cgroup=" + cgroup.folder()}, CLIPDUMP_BINARY), {.env = {display_env_}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(cgroup.MetTheLimit()) << "peak " << cgroup.Peak();
}

// A value is held once, in its block, which becomes its private copy: one
// that fits the room once, though not twice, is read whole. Here 12 MiB (an
// X server takes 16 MiB in one request at most) in a cgroup of 36 MiB,
// which leaves the text about 18 MiB past the tool's 16 MiB.
TEST_F(X11EndToEnd, OneValueThatFitsTheRoomOnceIsReadWhole) {
    const MemoryCgroup cgroup(36 << 20);
    if (!cgroup.unavailable().empty()) CLIPDUMP_NOT_HERE(cgroup.unavailable());
    const std::string text = SampleText(12 << 20);
    Own("text", text);
    const ProcessResult r =
        RunProcess(Launched({"cgroup=" + cgroup.folder()}, CLIPDUMP_BINARY), {.env = {display_env_}});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == text) << r.out.size() << " bytes of " << text.size();
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(cgroup.MetTheLimit()) << "peak " << cgroup.Peak();
}
#endif

}  // namespace
}  // namespace clipdump::testing
