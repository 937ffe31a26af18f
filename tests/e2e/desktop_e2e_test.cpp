// The built tool on the desktops that most people use, KDE Plasma's KWin and
// GNOME's mutter, each headless (desktop_fixture.sh), with the owners that
// people use there. Each case has a desktop of its own, just started:
// mutter keeps a copy of the clipboard when its owner exits and takes the
// selection back with it, KWin keeps offering an X11 owner's selection after
// that owner has gone, and neither must decide what the next case reads.
// The tool runs as a session of that desktop runs it, with what it sets,
// WAYLAND_DISPLAY and DISPLAY both, and reads through what the desktop
// offers, as each empty case checks: KWin offers wlr data-control up to
// 6.4 (5.27 on Debian 12, 6.3 on Debian 13) and ext alone from 6.5 (6.7 on
// Debian testing), and the tool reads through that; mutter (43, 48, 50)
// offers no data-control, and the tool reads the X11 selection of its
// XWayland. Where a desktop cannot be started here, its cases say so and
// do not run, and so does scripts/test.sh.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_files.h"
#include "process.h"

namespace clipdump::testing {
namespace {

// A desktop's compositor, started for one case and stopped when it ends:
// kwin, mutter, or mutter-on-demand (XWayland started by the first X11
// client).
// A file of /proc, which says it is empty until read.
std::string ProcFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Whether a process descended from `ancestor` runs `program` (its first
// argument's last part) with `argument` among its arguments.
bool DescendantRuns(pid_t ancestor, const std::string& program, const std::string& argument) {
    if (ancestor <= 0) return false;
    std::map<pid_t, pid_t> parents;
    std::vector<pid_t> all;
    DIR* proc = opendir("/proc");
    while (proc != nullptr) {
        const dirent* entry = readdir(proc);
        if (entry == nullptr) break;
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        // The parent follows the command's name, which may hold spaces and
        // parentheses: it comes after the last ')'.
        const std::string stat = ProcFile("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos) continue;
        parents[pid] = std::atoi(stat.c_str() + std::min(end + 4, stat.size()));
        all.push_back(pid);
    }
    if (proc != nullptr) closedir(proc);
    for (const pid_t pid : all) {
        bool descends = false;
        for (pid_t up = parents[pid]; up > 1 && !descends; up = parents.count(up) ? parents[up] : 0) {
            descends = up == ancestor;
        }
        if (!descends) continue;
        std::vector<std::string> args;
        const std::string cmdline = ProcFile("/proc/" + std::to_string(pid) + "/cmdline");
        for (std::size_t at = 0; at < cmdline.size();) {
            const std::size_t nul = std::min(cmdline.find('\0', at), cmdline.size());
            args.push_back(cmdline.substr(at, nul - at));
            at = nul + 1;
        }
        if (args.empty() || args[0].substr(args[0].rfind('/') + 1) != program) continue;
        if (std::find(args.begin() + 1, args.end(), argument) != args.end()) return true;
    }
    return false;
}

class Desktop {
public:
    explicit Desktop(const std::string& desktop) : dir_(TestFolder() + desktop) {
        RunProcess({"/bin/sh", CLIPDUMP_DESKTOP_FIXTURE, "start", dir_, desktop, CLIPDUMP_IN_USER_UNIT});
    }
    ~Desktop() { RunProcess({"/bin/sh", CLIPDUMP_DESKTOP_FIXTURE, "stop", dir_}); }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Why it cannot run here, as the fixture found: "" where it can.
    std::string unavailable() const { return Value("unavailable"); }
    bool started() const { return !Value("wayland_display").empty(); }
    std::string display() const { return Value("display"); }
    // Its name and version, as "KWin 6.3.6".
    std::string version() const { return Value("version"); }
    // What a session of this desktop sets.
    std::vector<std::string> SessionEnv() const {
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + Value("runtime_dir"),
                                        "WAYLAND_DISPLAY=" + Value("wayland_display"), "DISPLAY=" + display()};
        if (!Value("xauthority").empty()) env.push_back("XAUTHORITY=" + Value("xauthority"));
        return env;
    }
    // Whether its XWayland is running: one started in this desktop's
    // session, whatever other sessions on the machine run.
    bool XWaylandRuns() const { return DescendantRuns(std::atoi(Value("session.pid").c_str()), "Xwayland", display()); }

private:
    std::string Value(const std::string& name) const { return FirstLineOf(dir_ + "/" + name); }
    std::string dir_;
};

// Whether an X11 owner answers a request for TARGETS, within the wait for
// a peer to be ready.
bool X11OwnerAnswers(const std::vector<std::string>& env) {
    return AnswersEventually(AsCompositorUser({"/usr/bin/xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}),
                             env);
}

enum class Size { kEmpty, kLines, kLarge };

std::string TextOf(Size size) {
    switch (size) {
        case Size::kEmpty: return "";
        case Size::kLines: return "one\r\ntwo\nthree caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\n";
        case Size::kLarge: return Utf8SampleText(3 << 20);
    }
    return "";
}

// The tool as a session's user runs it, with what the session sets: the
// compositor's user, where the tests run as root. KWin's XWayland takes no
// other user's clients, and the tool reads X11 there too (a text that the
// bridge from it may have cut short).
ProcessResult RunAsSessionUser(const Desktop& desktop) {
    static const std::string tool = [] {
        const std::string path = ReadableTempFile("clipdump", ReadFile(CLIPDUMP_BINARY));
        chmod(path.c_str(), 0755);
        return path;
    }();
    return RunProcess(AsCompositorUser({tool}), {.env = desktop.SessionEnv()});
}

// Who holds the clipboard.
enum class Owner {
    kNobody,
    kWlCopy,      // wl-copy, through data-control, as KDE's own tools set it
    kGtkWayland,  // GTK 3 on Wayland, as GNOME's applications hold it
    kXclip,       // xclip, through the desktop's XWayland
    kGtkX11,      // GTK 3 on X11, through it: unlike xclip, it serves
                  // several readers of a large text at once (mutter reads
                  // each new X11 selection as soon as it is made), and
                  // KWin takes its selection over every time, where on a
                  // fresh machine it did not take xclip's
};

struct Case {
    const char* name;
    const char* desktop;
    Owner owner;
    Size size;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DesktopText : public ::testing::TestWithParam<Case> {
protected:
    static std::vector<std::string> With(std::vector<std::string> env, const std::vector<std::string>& more) {
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    // Puts `text` on the desktop's clipboard, held by `owner` until the
    // case ends.
    void Own(const Desktop& desktop, Owner owner, const std::string& text) {
        const std::vector<std::string> env = desktop.SessionEnv();
        const auto offered = [&] { return AnswersEventually({"/usr/bin/wl-paste", "--list-types"}, env); };
        switch (owner) {
            case Owner::kNobody: return;
            case Owner::kWlCopy:
                owners_.push_back(std::make_unique<BackgroundProcess>(
                    std::vector<std::string>{"/bin/sh", "-c", "exec wl-copy --foreground <\"$0\"",
                                             ReadableTempFile("text", text)},
                    env));
                ASSERT_TRUE(offered()) << "wl-copy did not take the clipboard";
                wl_copy_ = true;
                return;
            case Owner::kGtkWayland: OwnWithGtk(env, "wayland", text); return;
            case Owner::kXclip:
            case Owner::kGtkX11:
                // KWin takes an X11 selection over for Wayland clients only
                // while an X11 window is active.
                owners_.push_back(FocusedX11Window(env));
                ASSERT_NE(owners_.back(), nullptr);
                if (owner == Owner::kXclip) {
                    owners_.push_back(std::make_unique<BackgroundProcess>(
                        AsCompositorUser({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i",
                                          ReadableTempFile("text", text)}),
                        env));
                } else {
                    OwnWithGtk(env, "x11", text);
                    if (HasFatalFailure()) return;
                }
                ASSERT_TRUE(X11OwnerAnswers(env)) << "the X11 owner did not take the clipboard";
                if (std::string(GetParam().desktop) == "kwin") {
                    ASSERT_TRUE(offered()) << "KWin did not take it over";
                }
                return;
        }
    }

    // GTK 3 on `backend`; on Wayland it takes the clipboard once its window
    // has the focus, as a compositor requires.
    void OwnWithGtk(const std::vector<std::string>& env, const std::string& backend, const std::string& text) {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         ReadableTempFile("gtk_owner.py", ReadFile(CLIPDUMP_GTK_OWNER)),
                                         ReadableTempFile("text", text)};
        if (backend == "wayland") argv.push_back("focus");
        owners_.push_back(std::make_unique<BackgroundProcess>(AsCompositorUser(argv),
                                                              With(env, {"GDK_BACKEND=" + backend, "NO_AT_BRIDGE=1"})));
        ASSERT_TRUE(owners_.back()->WaitForLine("ready")) << "GTK did not take the clipboard";
    }

    // wl-copy removes its copy of the text, a folder in /tmp, only when it
    // loses the clipboard: killed, it would leave the folder behind. So it
    // is told to go, and waited for.
    void Disown(const Desktop& desktop) {
        if (wl_copy_) {
            RunProcess({"/usr/bin/wl-copy", "--clear"}, {.env = desktop.SessionEnv()});
            EXPECT_TRUE(Eventually([&] { return !owners_.front()->Running(); })) << "wl-copy did not go";
        }
        owners_.clear();
    }

    std::vector<std::unique_ptr<BackgroundProcess>> owners_;
    bool wl_copy_ = false;
};

TEST_P(DesktopText, WritesTheTextExactly) {
    const Case& c = GetParam();
    const Desktop desktop(c.desktop);
    if (const std::string why = desktop.unavailable(); !why.empty()) CLIPDUMP_UNAVAILABLE(c.desktop << ": " << why);
    ASSERT_TRUE(desktop.started()) << c.desktop << " did not start";
    const std::string text = TextOf(c.size);
    Own(desktop, c.owner, text);
    const ProcessResult r = RunAsSessionUser(desktop);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == text) << r.out.size() << " bytes of " << text.size();
    EXPECT_EQ(r.err, "");
    if (c.owner == Owner::kNobody) {
        EXPECT_LT(r.seconds, kServerWaitBound) << "an empty clipboard held the run";
        // Which clipboard it was read through: what the desktop offers,
        // the newest data-control first, else X11.
        ExpectReadThroughWhatItOffers(desktop.version(), desktop.SessionEnv());
    }
    Disown(desktop);
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopText,
                         ::testing::Values(Case{"KWin_Empty", "kwin", Owner::kNobody, Size::kEmpty},
                                           Case{"KWin_WlCopyLines", "kwin", Owner::kWlCopy, Size::kLines},
                                           Case{"KWin_WlCopyLarge", "kwin", Owner::kWlCopy, Size::kLarge},
                                           Case{"KWin_X11Lines", "kwin", Owner::kGtkX11, Size::kLines},
                                           Case{"KWin_X11Large", "kwin", Owner::kGtkX11, Size::kLarge},
                                           Case{"Mutter_Empty", "mutter", Owner::kNobody, Size::kEmpty},
                                           Case{"Mutter_GtkWaylandLines", "mutter", Owner::kGtkWayland, Size::kLines},
                                           Case{"Mutter_GtkWaylandLarge", "mutter", Owner::kGtkWayland, Size::kLarge},
                                           Case{"Mutter_X11Lines", "mutter", Owner::kXclip, Size::kLines},
                                           Case{"Mutter_X11Large", "mutter", Owner::kGtkX11, Size::kLarge}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// As under gnome-session: XWayland is not running until the tool's own
// connection makes mutter start it; the tool waits for it, within its
// bounds, and reads the clipboard there. (Mutter 43 alone, without GNOME
// Shell, crashes when a Wayland window takes the focus in this mode, so the
// text comes from an X11 owner, once XWayland runs.)
TEST(MutterOnDemand, XWaylandStartedByTheToolsConnection) {
    const Desktop mutter("mutter-on-demand");
    if (const std::string why = mutter.unavailable(); !why.empty()) CLIPDUMP_UNAVAILABLE("mutter: " << why);
    ASSERT_TRUE(mutter.started()) << "mutter did not start";
    ASSERT_FALSE(mutter.XWaylandRuns()) << "XWayland was started before the tool ran";
    ProcessResult r = RunProcess({CLIPDUMP_BINARY}, {.env = mutter.SessionEnv()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_LT(r.seconds, kServerWaitBound);
    EXPECT_TRUE(mutter.XWaylandRuns());

    const std::string text = TextOf(Size::kLines);
    BackgroundProcess xclip(
        AsCompositorUser({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i", ReadableTempFile("text", text)}),
        mutter.SessionEnv());
    ASSERT_TRUE(X11OwnerAnswers(mutter.SessionEnv())) << "xclip did not take the clipboard";
    r = RunProcess({CLIPDUMP_BINARY}, {.env = mutter.SessionEnv()});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == text) << r.out;
}

}  // namespace
}  // namespace clipdump::testing
