// The built tool against a real Wayland compositor (a headless sway, started
// by the CTest fixture) and real clipboard owners: wl-copy, and the
// project's own clipdump_wayland_owner for what wl-copy cannot be made to do.
// Some cases put an X server (the Xvfb fixture) beside it, or a compositor
// that offers no data-control (weston). The owner's cases also run against
// the project's own compositor, which offers what no compositor in Debian
// does, ext-data-control: first with wlr data-control, to show that it
// behaves as sway does, then with ext.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "e2e_files.h"
#include "memory_cgroup.h"
#include "process.h"

namespace clipdump::testing {
namespace {

using namespace std::string_literals;

// Who owns the clipboard: nobody, wl-copy, or the test owner in the mode of
// that name (see wayland_owner.cpp), offering `types`.
constexpr const char* kNoOwner = "";
constexpr const char* kWlCopy = "wl-copy";

class WaylandEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string runtime = FixtureValue("CLIPDUMP_FIXTURES_DIR", "sway/runtime_dir");
        const std::string socket = FixtureValue("CLIPDUMP_FIXTURES_DIR", "sway/wayland_display");
        wayland_env_ = {"XDG_RUNTIME_DIR=" + runtime, "WAYLAND_DISPLAY=" + socket};
        display_env_ = "DISPLAY=" + FixtureValue("CLIPDUMP_FIXTURES_DIR", "xvfb_wayland/display");
    }
    // The cases on the sway of their own, and its X server; the owners'
    // table has a compositor for each row.
    void SetUp() override {
        ASSERT_NE(wayland_env_[1], "WAYLAND_DISPLAY=") << "run through ctest, which starts sway";
        ASSERT_NE(display_env_, "DISPLAY=") << "run through ctest, which starts Xvfb";
    }

    // Puts `text` on the clipboard, held by `owner` until the test ends;
    // the test owner sets it through the compositor at `env` with the
    // `protocol` given (ext or wlr).
    void Own(const std::string& owner, const std::string& text, const std::vector<std::string>& types = {},
             std::vector<std::string> env = wayland_env_, const std::string& protocol = "wlr") {
        if (owner == kNoOwner) return;
        const std::string file = WriteTempFile("wayland_clipboard", text);
        if (owner == kWlCopy) {
            wl_copy_env_ = env;
            owner_ = std::make_unique<BackgroundProcess>(
                std::vector<std::string>{"/bin/sh", "-c", "exec wl-copy --foreground <\"$0\"", file}, env);
            if (AnswersEventually({"/usr/bin/wl-paste", "--list-types"}, env)) return;
            FAIL() << "wl-copy did not take the clipboard";
        }
        std::vector<std::string> argv{CLIPDUMP_WAYLAND_OWNER, owner, file};
        argv.insert(argv.end(), types.begin(), types.end());
        env.push_back("CLIPDUMP_OWNER_PROTOCOL=" + protocol);
        owner_ = std::make_unique<BackgroundProcess>(argv, env);
        ASSERT_TRUE(owner_->WaitForLine("ready")) << "the test owner did not take the clipboard";
    }

    // wl-copy removes its copy of the text, a folder in /tmp, only when it
    // loses the clipboard: killed, it would leave the folder behind. A test
    // whose compositor goes before the test's end lets it go first.
    void Disown() {
        if (wl_copy_env_.empty()) return;
        RunProcess({"/usr/bin/wl-copy", "--clear"}, {.env = wl_copy_env_});
        Eventually([&] { return !owner_->Running(); });
        wl_copy_env_.clear();
    }
    void TearDown() override { Disown(); }

    ProcessResult Dump(std::vector<std::string> env, ProcessOptions options = {}) {
        options.env = std::move(env);
        return RunProcess(ToolCommand(), options);
    }

    static std::vector<std::string> wayland_env_;
    static std::string display_env_;
    std::unique_ptr<BackgroundProcess> owner_;
    std::vector<std::string> wl_copy_env_;  // where wl-copy holds the clipboard, if it does
};

std::vector<std::string> WaylandEndToEnd::wayland_env_;
std::string WaylandEndToEnd::display_env_;

struct TextCase {
    const char* name;
    const char* owner;
    CaseText clipboard;
    ExpectedOut out;
    std::vector<std::string> types = {};
    bool stalls = false;  // the owner answers, then makes too little progress
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class WaylandText : public WaylandEndToEnd, public ::testing::WithParamInterface<TextCase> {};

TEST_P(WaylandText, WritesTheTextExactly) {
    const TextCase& c = GetParam();
    const std::string clipboard = c.clipboard.Bytes();
    const std::string out = c.out.value_or(clipboard);
    Own(c.owner, clipboard, c.types);
    const ProcessResult r = Dump(wayland_env_);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == out) << r.out.size() << " bytes of " << out.size();
    EXPECT_EQ(r.err, "");
}

// A sample text's size: many times a pipe's buffer.
constexpr std::size_t kLarge = 3 << 20;

INSTANTIATE_TEST_SUITE_P(
    WlCopy, WaylandText,
    ::testing::Values(TextCase{"Abc", kWlCopy, "abc", "abc"},
                      TextCase{"LineEnds", kWlCopy, "one\r\ntwo\nthree\n\n", "one\r\ntwo\nthree\n\n"},
                      TextCase{"HighBytes", kWlCopy, "caf\xc3\xa9 \xe9\xff\x80\x01", "caf\xc3\xa9 \xe9\xff\x80\x01"},
                      TextCase{"Large", kWlCopy, CaseText::Sample(kLarge), kWhole}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// The same owner cases through sway and through the tests' own compositor,
// with the owner and the tool speaking the protocol that it offers.
struct Compositor {
    const char* name;
    const char* fixture;   // the CTest fixture's folder
    const char* protocol;  // what the owner speaks, and the tool must bind
};

void PrintTo(const Compositor& c, std::ostream* os) { *os << c.name; }

constexpr Compositor kSway = {"Sway", "sway_owners", "wlr"};
constexpr Compositor kOwnWlr = {"OwnWlr", "compositor_wlr", "wlr"};
constexpr Compositor kOwnExt = {"OwnExt", "compositor_ext", "ext"};

class DataControlText : public WaylandEndToEnd, public ::testing::WithParamInterface<std::tuple<Compositor, TextCase>> {
protected:
    void SetUp() override {
        const std::string fixture = std::get<0>(GetParam()).fixture;
        ASSERT_NE(FixtureValue("CLIPDUMP_FIXTURES_DIR", fixture + "/wayland_display"), "")
            << "run through ctest, which starts " << fixture;
    }
};

TEST_P(DataControlText, WritesTheTextExactly) {
    const auto& [compositor, c] = GetParam();
    const std::string runtime = FixtureValue("CLIPDUMP_FIXTURES_DIR", compositor.fixture + "/runtime_dir"s);
    const std::vector<std::string> env = {
        "XDG_RUNTIME_DIR=" + runtime,
        "WAYLAND_DISPLAY=" + FixtureValue("CLIPDUMP_FIXTURES_DIR", compositor.fixture + "/wayland_display"s)};
    const std::string clipboard = c.clipboard.Bytes();
    const std::string out = c.out.value_or(clipboard);
    Own(c.owner, clipboard, c.types, env, compositor.protocol);
    const std::string bound_before = ReadFile(runtime + "/bound");
    const ProcessResult r = Dump(env);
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
    if (compositor.fixture != kSway.fixture) {
        EXPECT_EQ(ReadFile(runtime + "/bound").substr(bound_before.size()), compositor.protocol + "\n"s)
            << "the tool bound another manager";
    }
}

const std::vector<TextCase> kOwnerCases = {
    // Each text type alone comes through unchanged.
    TextCase{"OnlyMimeUtf8", "text", "caf\xc3\xa9\n", "caf\xc3\xa9\n", {"text/plain;charset=utf-8"}},
    TextCase{"OnlyUtf8String", "text", "caf\xc3\xa9\n", "caf\xc3\xa9\n", {"UTF8_STRING"}},
    TextCase{"OnlyMimePlain", "text", "plain\n", "plain\n", {"text/plain"}},
    TextCase{"OnlyString", "text", "latin \xe9\n", "latin \xe9\n", {"STRING"}},
    TextCase{"OnlyText", "text", "text\n", "text\n", {"TEXT"}},
    // A MIME type however MIME lets it be spelled: case, spaces, quotes;
    // asked for as the owner spells it.
    TextCase{"OnlyMimeUtf8Unspaced", "text", "n\n", "n\n", {"text/plain;charset=UTF-8"}},
    TextCase{"OnlyMimeUtf8Spaced", "text", "s\n", "s\n", {"text/plain; charset=utf-8"}},
    TextCase{"OnlyMimeUtf8Quoted", "text", "q\n", "q\n", {"text/plain; charset=\"utf-8\""}},
    TextCase{"OnlyMimeUtf8Upper", "text", "u\n", "u\n", {"TEXT/PLAIN;CHARSET=UTF-8"}},
    TextCase{"TextAmongOthers", "text", "t", "t", {"image/png", "text/html", "TEXT", "text/uri-list"}},
    TextCase{"NulInText", "text", "ab\0cd\n"s, "ab"},
    TextCase{"FirstByteNul", "text", "\0abc"s, ""},
    TextCase{"Huge", "text", CaseText::Sample(64 << 20), kWhole},
    // As KWin's bridge hands on a GTK owner's text, 256 KiB at a time, each
    // piece the moment it comes: a text of two pieces fits the tool's pipe
    // whole, however late the tool reads it.
    TextCase{"BridgeWritesPiecesAtOnce", "bridge=262144", CaseText::Sample(512 << 10), kWhole},
    // Slower than the stall timeout, within the wait for the first bytes.
    TextCase{"SlowFirstAnswer", "slow=4500", CaseText::Sample(kLarge), kWhole},
    // Slow, but each pause brings enough to count as progress.
    TextCase{"SlowButSteady", "drip=2000,4000", CaseText::Sample(8000), kWhole},
    // Nothing is written, and the run ends by itself.
    TextCase{"NoOwner", kNoOwner, "", ""},
    TextCase{"NotText", "text", "\x89PNG", "", {"image/png", "text/html"}},
    TextCase{"OwnerClosesAtOnce", "close", "abc", ""},
    TextCase{"OwnerNeverWrites", "silent", "abc", ""},
    TextCase{"OwnerStallsHalfway", "stall", CaseText::Sample(kLarge), "", {}, true},
    // A byte every 2.5 s is no progress, however long it goes on.
    TextCase{"OwnerTrickles", "drip=2500,1", CaseText::Sample(30), "", {}, true},
    // Nor after a fast start: the bytes count afresh in each period.
    TextCase{"OwnerTricklesAfterAFastStart", "drip=2500,1,8000", CaseText::Sample(8030), "", {}, true},
    // The first answer's own bytes count for none of the period after it:
    // 3,999 bytes every 2.9 s fall short from the first on.
    TextCase{"ShortOfProgressAfterItsFirstAnswer", "drip=2900,3999", CaseText::Sample(3 * 3999), "", {}, true},
};

INSTANTIATE_TEST_SUITE_P(Owners, DataControlText,
                         ::testing::Combine(::testing::Values(kSway, kOwnWlr, kOwnExt),
                                            ::testing::ValuesIn(kOwnerCases)),
                         [](const ::testing::TestParamInfo<std::tuple<Compositor, TextCase>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A private compositor for the tests that need one of their own: sway (with
// data-control), sway-xwayland (with its X11 bridge too) or weston (without
// data-control). Stopped when the test ends.
class PrivateCompositor {
public:
    explicit PrivateCompositor(const std::string& compositor) : dir_(TestFolder() + compositor) {
        started_ =
            RunProcess({"/bin/sh", CLIPDUMP_COMPOSITOR_FIXTURE, "start", dir_, compositor, CLIPDUMP_TEST_COMPOSITOR})
                .status == 0;
    }
    ~PrivateCompositor() { RunProcess({"/bin/sh", CLIPDUMP_COMPOSITOR_FIXTURE, "stop", dir_}); }
    bool started() const { return started_; }
    std::vector<std::string> env() const {
        return {"XDG_RUNTIME_DIR=" + FirstLineOf(dir_ + "/runtime_dir"),
                "WAYLAND_DISPLAY=" + FirstLineOf(dir_ + "/wayland_display")};
    }
    std::string pid() const { return FirstLineOf(dir_ + "/compositor.pid"); }
    // The data-control managers bound so far, by the tests' own compositor.
    std::string bound() const { return ReadFile(FirstLineOf(dir_ + "/runtime_dir") + "/bound"); }
    // The X11 bridge's DISPLAY; "" without one.
    std::string display() const { return FirstLineOf(dir_ + "/display"); }
    // sway's IPC socket, where it has the bridge.
    std::string ipc() const { return FirstLineOf(dir_ + "/swaysock"); }

private:
    std::string dir_;
    bool started_ = false;
};

// Puts `text` on the X server's clipboard, held by xclip until it is
// destroyed.
std::unique_ptr<BackgroundProcess> OwnX11(const std::string& display_env, const std::string& text) {
    auto xclip = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i",
                                 WriteTempFile("x11_clipboard", text)},
        std::vector<std::string>{display_env});
    AnswersEventually({"/usr/bin/xclip", "-selection", "clipboard", "-o"}, {display_env},
                      [&](const ProcessResult& r) { return r.out == text; });
    return xclip;
}

std::vector<std::string> With(std::vector<std::string> env, const std::string& more) {
    env.push_back(more);
    return env;
}

// With both a compositor and an X server to reach, the compositor's
// clipboard is read.
TEST_F(WaylandEndToEnd, WaylandIsReadBeforeX11) {
    Own("text", "from wayland");
    const auto xclip = OwnX11(display_env_, "from x11");
    EXPECT_EQ(Dump(With(wayland_env_, display_env_)).out, "from wayland");
    EXPECT_EQ(Dump({display_env_}).out, "from x11");
}

// A compositor that cannot be reached, or that offers no data-control, is no
// clipboard: X11 is read where it can be, else the open fails as it would
// with no display at all.
TEST_F(WaylandEndToEnd, WithoutDataControlX11IsTheFallback) {
    const PrivateCompositor weston("weston");
    ASSERT_TRUE(weston.started());
    const PrivateCompositor own("test-neither");
    ASSERT_TRUE(own.started());
    const auto xclip = OwnX11(display_env_, "from x11");
    const std::vector<std::string> no_socket = {wayland_env_[0], "WAYLAND_DISPLAY=wayland-none"};
    for (const std::vector<std::string>& wayland : {weston.env(), own.env(), no_socket}) {
        ProcessResult r = Dump(wayland);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Can't Open Clipboard.\n");

        r = Dump(With(wayland, display_env_));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "from x11");
        EXPECT_EQ(r.err, "");
    }
}

// libwayland-client (and libffi behind it) is mapped only once a
// compositor has been reached: an X11 run, and one whose WAYLAND_DISPLAY
// names no socket, map libxcb alone. As the dynamic linker reports the
// files it loads (LD_DEBUG=files), dlopen's among them.
TEST_F(WaylandEndToEnd, LibWaylandIsLoadedOnlyWhereACompositorIsReached) {
    Own("text", "from wayland");
    const auto xclip = OwnX11(display_env_, "from x11");
    const std::vector<std::string> no_socket = {wayland_env_[0], "WAYLAND_DISPLAY=wayland-none"};
    const struct {
        const char* name;
        std::vector<std::string> env;
        const char* out;
        bool loads;
    } kCases[] = {
        {"compositor", wayland_env_, "from wayland", true},
        {"x11 alone", {display_env_}, "from x11", false},
        {"no such socket", With(no_socket, display_env_), "from x11", false},
    };
    int run = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The linker names its log for the process: a folder of its own
        // holds the one log.
        const std::string folder = TestFolder() + "loaded-" + std::to_string(run++);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        std::vector<std::string> env = c.env;
        env.insert(env.end(), {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + folder + "/ld"});
        const ProcessResult r = Dump(env);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        std::string loaded;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) loaded += ReadFile(entry.path());
        ASSERT_NE(loaded.find("libxcb.so"), std::string::npos) << loaded;
        EXPECT_EQ(loaded.find("libwayland-client.so") != std::string::npos, c.loads) << loaded;
    }
}

// sway offers wlr data-control, and from 1.11 (wlroots 0.19) ext as well:
// it is read through ext wherever ext is offered.
TEST_F(WaylandEndToEnd, SwayIsReadThroughWhatItOffers) {
    std::string version = RunProcess({"/usr/bin/sway", "--version"}).out;
    version = "sway " + version.substr(version.rfind(' ') + 1, version.find_last_not_of("\n") - version.rfind(' '));
    ExpectReadThroughWhatItOffers(version, wayland_env_);
}

// labwc, Raspberry Pi OS's desktop, on wlroots' headless backend as sway
// is: a text from wl-copy read whole, through what it offers. Debian 13 is
// the first release to carry it.
TEST_F(WaylandEndToEnd, LabwcIsReadThroughWhatItOffers) {
    if (access("/usr/bin/labwc", X_OK) != 0) CLIPDUMP_NOT_HERE("labwc is not in this release's archive");
    const PrivateCompositor labwc("labwc");
    ASSERT_TRUE(labwc.started());
    const std::string text = "from labwc\r\nline two\n\xc3\xa9";
    Own(kWlCopy, text, {}, labwc.env());
    const ProcessResult r = Dump(labwc.env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, text);
    // "labwc 0.8.3", then the build's features on some releases.
    std::string version = RunProcess({"/usr/bin/labwc", "--version"}).out;
    version = version.substr(0, std::min(version.find('\n'), version.find(' ', version.find(' ') + 1)));
    ExpectReadThroughWhatItOffers(version, labwc.env());
    Disown();
}

// Offered both protocols, the tool binds ext, the standard one, and reads
// through it a selection that an owner set through wlr.
TEST_F(WaylandEndToEnd, WithBothProtocolsExtIsBound) {
    const PrivateCompositor own("test-both");
    ASSERT_TRUE(own.started());
    Own("text", "both\nways", {}, own.env(), "wlr");
    const std::string bound_before = own.bound();
    const ProcessResult r = Dump(own.env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "both\nways");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(own.bound().substr(bound_before.size()), "ext\n");
}

// Compositors that accept no one, never answer, accept late (after 2.5 s)
// or flood the connection with events: each counts as none once 3 s have
// passed in all, from connect() to the first round trip's answer.
constexpr const char* kStuckCompositors[] = {"wayland-backlog", "wayland-silent", "wayland-late-accept",
                                             "wayland-flood"};

// A run of the tool against a compositor of its own in `mode`, with `env`
// added: a new one for each run, as one that accepts late has accepted by
// the next.
ProcessResult DumpWithStuckCompositor(const char* mode, std::vector<std::string> env) {
    const HostileServer compositor(CLIPDUMP_HOSTILE_SERVER, mode);
    EXPECT_NE(compositor.address(), "") << mode << " did not start";
    env.push_back("WAYLAND_DISPLAY=" + compositor.address());
    return RunProcess({CLIPDUMP_BINARY}, {.env = env, .timeout_seconds = 20});
}

// X11 is read next, where there is one.
TEST_F(WaylandEndToEnd, StuckCompositorGivesWayToX11) {
    const auto xclip = OwnX11(display_env_, "from x11");
    for (const char* mode : kStuckCompositors) {
        const ProcessResult r = DumpWithStuckCompositor(mode, {display_env_});
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_EQ(r.out, "from x11") << mode;
        EXPECT_EQ(r.err, "") << mode;
        EXPECT_LT(r.seconds, kServerWaitBound) << mode;
    }
}

// Else the clipboard cannot be opened, 3 s and no more after the run's
// start (see ExpectNotReachedInTime). Run alone (tests/e2e/CMakeLists.txt):
// the bound leaves no room for a machine that the tests keep busy.
TEST_F(WaylandEndToEnd, StuckCompositorIsGivenUpWithin3Seconds) {
    for (const char* mode : kStuckCompositors) ExpectNotReachedInTime(mode, "WAYLAND_DISPLAY");
}

// WAYLAND_SOCKET that names a standard descriptor, one that is not open, or
// no number at all, is no compositor: the standard descriptors stay the
// tool's, so the X11 text and the message arrive where they belong.
TEST_F(WaylandEndToEnd, WaylandSocketNamingNoSocketIsNoCompositor) {
    const auto xclip = OwnX11(display_env_, "from\nx11");
    for (const char* value : {"0", "1", "2", "9", "-1", "socket"}) {
        const std::string socket = "WAYLAND_SOCKET="s + value;
        ProcessResult r = Dump({socket, display_env_});
        EXPECT_EQ(r.status, 0) << socket;
        EXPECT_EQ(r.out, "from\nx11") << socket;
        EXPECT_EQ(r.err, "") << socket;

        r = Dump({socket});
        EXPECT_EQ(r.status, 255) << socket;
        EXPECT_EQ(r.out, "") << socket;
        EXPECT_EQ(r.err, "Can't Open Clipboard.\n") << socket;
    }
}

// A compositor that goes away in the middle of a transfer ends the run at
// once, quietly, with nothing written: the owner, cut off with it, may have
// closed its pipe early.
TEST_F(WaylandEndToEnd, CompositorGoingAwayMidTransferEndsQuietly) {
    const PrivateCompositor sway("sway");
    ASSERT_TRUE(sway.started());
    BackgroundProcess owner({CLIPDUMP_WAYLAND_OWNER, "stall", WriteTempFile("dying", SampleText(kLarge))}, sway.env());
    ASSERT_TRUE(owner.WaitForLine("ready"));
    BackgroundProcess killer({"/bin/sh", "-c", "sleep 1; kill " + sway.pid()});
    const ProcessResult r = Dump(sway.env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_LT(r.seconds, 2.5) << "it waited for the stall timeout instead";
}

// A program of the build that another user can run: a copy of it in a
// folder that all may read.
std::string RunnableCopy(const std::string& name, const std::string& program) {
    const std::string path = ReadableTempFile(name, ReadFile(program));
    chmod(path.c_str(), 0755);
    return path;
}

// An X11 client's text, offered by sway's bridge from its XWayland, is read
// from X11, whole, every time, however long: the bridge, which ends a text
// where its reader falls behind, is not read. The bridge's own transfer
// runs to its end first (its bytes dropped): xclip serves one reader at a
// time, and one that left its transfer unfinished would leave it serving
// no one again, as the run after each checks. The tool runs as sway's
// user, whose XWayland takes no other user's clients.
TEST_F(WaylandEndToEnd, XWaylandBridgeGivesTextsWhole) {
    const PrivateCompositor sway("sway-xwayland");
    if (!sway.started() || sway.display().empty()) CLIPDUMP_UNAVAILABLE("sway's Xwayland did not start");
    const std::string tool = RunnableCopy("clipdump", CLIPDUMP_BINARY);
    const std::vector<std::string> x11_env = {"DISPLAY=" + sway.display()};
    // The bridge takes an X11 selection over only while an X11 window has
    // the focus, and does not look again once it has turned one down: the
    // owner comes after sway says that the window has it.
    const auto window = FocusedX11Window(x11_env);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(AnswersEventually(
        AsCompositorUser({"/usr/bin/swaymsg", "-s", sway.ipc(), "[shell=\"xwayland\" con_id=__focused__] nop"}), {}))
        << "sway did not give the X11 window the focus";
    const struct {
        const char* owner;
        std::size_t size;
    } kCases[] = {{"xclip", 900 << 10}, {"xclip", 20 << 20}, {"gtk", 900 << 10}, {"gtk", 20 << 20}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.owner) + " " + std::to_string(c.size));
        const std::string text = Utf8SampleText(c.size);
        const std::string file = ReadableTempFile("bridged", text);
        std::unique_ptr<BackgroundProcess> owner;
        if (std::string(c.owner) == "xclip") {
            owner = std::make_unique<BackgroundProcess>(
                AsCompositorUser({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i", file}), x11_env);
        } else {
            owner = std::make_unique<BackgroundProcess>(
                AsCompositorUser(
                    {"/usr/bin/python3", ReadableTempFile("gtk_owner.py", ReadFile(CLIPDUMP_GTK_OWNER)), file}),
                With(x11_env, "NO_AT_BRIDGE=1"));
            ASSERT_TRUE(owner->WaitForLine("ready")) << "GTK did not take the clipboard";
        }
        ASSERT_TRUE(AnswersEventually({"/usr/bin/wl-paste", "--list-types"}, sway.env(), [](const ProcessResult& r) {
            return r.out.find("text/plain") != std::string::npos;
        })) << "the bridge did not offer the X11 text";
        for (int run = 0; run < 3; ++run) {
            const ProcessResult r = RunProcess(AsCompositorUser({tool}), {.env = With(sway.env(), x11_env[0])});
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.out == text) << "run " << run << ": " << r.out.size() << " bytes of " << text.size();
            EXPECT_EQ(r.err, "");
        }
    }
}

// An application's Wayland text is never replaced by an X11 client's, nor
// lost for it, whatever types it offers: here beside an X11 text on the
// compositor's own XWayland that the bridge has not taken over (no X11
// window has the focus), one that begins with the application's and one
// that does not, set after the application's and before it. A text its
// owner ends early stands as read, as for every reader. The tool runs as
// sway's user, whose XWayland takes no other user's clients.
TEST_F(WaylandEndToEnd, AnApplicationsTextIsNeverReplacedByAnX11Clients) {
    const PrivateCompositor sway("sway-xwayland");
    if (!sway.started() || sway.display().empty()) CLIPDUMP_UNAVAILABLE("sway's Xwayland did not start");
    const std::string tool = RunnableCopy("clipdump", CLIPDUMP_BINARY);
    const std::string x11_owner = RunnableCopy("x11_owner", CLIPDUMP_TEST_OWNER);
    const std::string xwayland = "DISPLAY=" + sway.display();
    const std::string text = SampleText(729474);
    const std::string large = SampleText(3 << 20);
    const std::vector<std::string> own_types = {"text/plain;charset=utf-8"};
    const std::vector<std::string> wl_copy_types = {"text/plain;charset=utf-8", "text/plain", "TEXT", "STRING",
                                                    "UTF8_STRING"};
    const std::vector<std::string> qt_types = {"text/plain", "text/plain;charset=utf-8", "application/x-qt-image"};
    struct Case {
        const char* name;
        const char* wayland_owner;  // clipdump_wayland_owner's mode, or kWlCopy
        std::string wayland_text;
        std::vector<std::string> types;
        const char* x11_owner;  // "xclip", or clipdump_test_owner's mode
        std::string x11_text;
        bool x11_first;
        std::string out;
    };
    const Case cases[] = {
        {"one type, X11 begins with it", "text", text, own_types, "text", text + "more", false, text},
        {"one type, another X11 text", "text", text, own_types, "text", "other", false, text},
        {"one type, xclip begins with it", "text", large, own_types, "xclip", large + "more", false, large},
        {"wl-copy's types, xclip another", "text", large, wl_copy_types, "xclip", "other" + large, false, large},
        {"Qt's types, X11 begins with it", "text", large, qt_types, "text", large + "more", false, large},
        {"wl-copy, xclip begins with it", kWlCopy, text, {}, "xclip", text + "more", false, text},
        {"one type, xclip set before", "text", text, own_types, "xclip", text + "more", true, text},
        {"ended early, X11 holds the whole", "cut=1048576", large, own_types, "text", large, false,
         large.substr(0, 1 << 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<BackgroundProcess> x11;
        const auto own_x11 = [&] {
            const std::string file = ReadableTempFile("x11_clipboard", c.x11_text);
            if (std::string(c.x11_owner) == "xclip") {
                x11 = std::make_unique<BackgroundProcess>(
                    AsCompositorUser({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i", file}),
                    std::vector<std::string>{xwayland});
                return AnswersEventually(AsCompositorUser({"/usr/bin/xclip", "-selection", "clipboard", "-o"}),
                                         {xwayland}, [&](const ProcessResult& r) { return r.out == c.x11_text; });
            }
            x11 = std::make_unique<BackgroundProcess>(AsCompositorUser({x11_owner, c.x11_owner, file, "1048576"}),
                                                      std::vector<std::string>{xwayland});
            return x11->WaitForLine("ready");
        };
        if (c.x11_first) {
            ASSERT_TRUE(own_x11());
        }
        Own(c.wayland_owner, c.wayland_text, c.types, sway.env());
        if (!c.x11_first) {
            ASSERT_TRUE(own_x11());
            // An owner that loses the Wayland selection ends: a bridge that
            // took the X11 client's over leaves no case here.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (!owner_->Running()) GTEST_SKIP() << "sway's bridge took the X11 client's selection over unfocused";
        }
        for (int run = 0; run < 3; ++run) {
            const ProcessResult r = RunProcess(AsCompositorUser({tool}), {.env = With(sway.env(), xwayland)});
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.out == c.out) << "run " << run << ": " << r.out.size() << " bytes of " << c.out.size();
            EXPECT_EQ(r.err, "");
        }
        Disown();
        owner_.reset();
    }
}

// Where DISPLAY names a display that accepts and never answers, or answers
// only after the bound, beside an application's text that its owner ended
// early, that text stands as read, and the display holds the run no
// longer than the wait to reach a server.
TEST_F(WaylandEndToEnd, SecondReadFromADisplayNeverReachedEndsInTime) {
    const std::string whole = SampleText(3 << 20);
    const std::string cut = whole.substr(0, 1 << 20);
    Own("cut=1048576", whole);
    const ProcessResult alone = Dump(wayland_env_);
    ASSERT_TRUE(alone.out == cut) << alone.out.size();
    for (const char* mode : {"x11-silent", "x11-setup-stalls", "x11-late-setup"}) {
        const HostileServer server(CLIPDUMP_HOSTILE_SERVER, mode);
        ASSERT_NE(server.address(), "") << mode;
        const ProcessResult r = Dump(With(wayland_env_, "DISPLAY=" + server.address()), {.timeout_seconds = 20});
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_TRUE(r.out == cut) << mode << ": " << r.out.size() << " bytes";
        EXPECT_EQ(r.err, "") << mode;
        EXPECT_LT(r.seconds, alone.seconds + kReachBound) << mode;
    }
}

// A run stopped for longer than a stall (Ctrl-Z and fg, a frozen
// container) while its owner delivers steadily goes on where it stopped:
// the owner's bytes were waiting in the pipe, and the stall is not the
// owner's.
TEST_F(WaylandEndToEnd, RunStoppedWhileItsOwnerDeliversGoesOn) {
    const std::string text = SampleText(2 << 20);
    Own("drip=50,20000", text);
    const ProcessResult r = RunProcess(StoppedAWhile({CLIPDUMP_BINARY}, 0.5, 4), {.env = wayland_env_});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == text) << r.out.size() << " bytes of " << text.size();
}

// With 0 and 2 closed at start, the compositor's connection and the pipe
// must not land on either, or they would be taken for standard handles.
TEST_F(WaylandEndToEnd, ClosedStandardDescriptorsAreNotTaken) {
    Own("text", "still\nfine");
    ProcessResult r = Dump(wayland_env_, {.close_fds = {0, 2}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "still\nfine");
}

// What a parent leaves across exec changes neither the bounds nor the
// statuses: with SIGALRM blocked or ignored, an owner that gives nothing
// still holds the run no longer than the limits; and an interval timer left
// running, or a SIGALRM that it raised behind a blocked mask, ends nothing
// early. The running timer first fires 500 ms after exec, during the slow
// owner's second of silence: no program can act on it before it has
// started, and a sanitizer's runtime, on a busy machine, has taken more
// than 100 ms to start.
TEST_F(WaylandEndToEnd, InheritedSignalsAndTimersKeepTheBounds) {
    Own("silent", "abc");
    for (const char* setting : {"block=ALRM", "ignore=ALRM"}) {
        const ProcessResult r = RunProcess(Launched({setting}, CLIPDUMP_BINARY), {.env = wayland_env_});
        EXPECT_EQ(r.status, 0) << setting;
        EXPECT_EQ(r.out, "") << setting;
        EXPECT_EQ(r.err, "") << setting;
        EXPECT_LT(r.seconds, kOwnerWaitBound) << setting;
    }
    owner_.reset();
    const std::string text = SampleText(kLarge);
    Own("slow=1000", text);
    for (const std::vector<std::string>& settings :
         {std::vector<std::string>{"timer=real:100,500"}, std::vector<std::string>{"block=ALRM", "timer=real:1"}}) {
        const std::string setting = settings.front();
        const ProcessResult r = RunProcess(Launched(settings, CLIPDUMP_BINARY), {.env = wayland_env_});
        EXPECT_EQ(r.status, 0) << setting;
        EXPECT_TRUE(r.out == text) << setting << ": " << r.out.size() << " bytes";
        EXPECT_EQ(r.err, "") << setting;
    }
}

// The memory file that takes a Wayland text is a file too; where a
// file-size limit stops it, or the system will not make one, the text is
// held on the heap instead, and read whole. The limit then fails the write
// that meets it, and the run ends quietly with what was written before,
// whatever the parent did with SIGXFSZ.
TEST_F(WaylandEndToEnd, InheritedLimitsEndQuietly) {
    const std::string short_text = "a short text\n";
    Own("text", short_text);
    for (const char* setting : {"fsize=0", "refuse=memfd_create"}) {
        const ProcessResult r = RunProcess(Launched({setting}, CLIPDUMP_BINARY), {.env = wayland_env_});
        EXPECT_EQ(r.status, 0) << setting;
        EXPECT_EQ(r.out, short_text) << setting;
        EXPECT_EQ(r.err, "") << setting;
    }
    const std::string text = SampleText(kLarge);
    Own("text", text);
    const std::string path = TestFolder() + "limited";
    for (const char* setting : {"", "ignore=XFSZ", "block=XFSZ"}) {
        std::vector<std::string> settings{"fsize=65536"};
        if (*setting != '\0') settings.push_back(setting);
        const ProcessResult r = RunProcess(Launched(settings, CLIPDUMP_BINARY),
                                           {.env = wayland_env_, .out = OutputTo::kFile, .out_file = path});
        EXPECT_EQ(r.status, 0) << setting;
        EXPECT_EQ(r.err, "") << setting;
        EXPECT_TRUE(ReadFile(path) == text.substr(0, 65536)) << setting;
    }
}

// splice is a means to speed, never the only way: where a sandbox's filter
// refuses it (EPERM), or the kernel has none (ENOSYS), the owner's pipe is
// read the plain way, and the text comes whole.
TEST_F(WaylandEndToEnd, TextComesWholeWhereSpliceIsRefused) {
    const std::string text = SampleText(kLarge);
    Own("text", text);
    for (const char* setting :
         {"refuse=splice:ENOSYS", "refuse=splice:EPERM", "refuse=splice,copy_file_range,sendfile,memfd_create"}) {
        const ProcessResult r = RunProcess(Launched({setting}, CLIPDUMP_BINARY), {.env = wayland_env_});
        EXPECT_EQ(r.status, 0) << setting;
        EXPECT_TRUE(r.out == text) << setting << ": " << r.out.size() << " bytes of " << text.size();
        EXPECT_EQ(r.err, "") << setting;
    }
}

// A text that the run's memory limits leave no room for is given up as soon
// as it passes that room; within them, it comes whole.
TEST_F(WaylandEndToEnd, MemoryLimitsAreKept) {
    const std::string text = SampleText(kLimitedText);
    // Afresh each time: a reader that gives up on its text ends the owner's
    // writing with SIGPIPE.
    ExpectMemoryLimitsKept([&] { Own("text", text); }, wayland_env_, text);
}

#ifndef CLIPDUMP_SANITIZED
TEST_F(WaylandEndToEnd, MemoryLimitIsKeptInAContainer) {
    const std::string text = SampleText(kLimitedText);
    ExpectMemoryLimitKeptInAContainer([&] { Own("text", text); }, wayland_env_, text);
}
#endif

}  // namespace
}  // namespace clipdump::testing
