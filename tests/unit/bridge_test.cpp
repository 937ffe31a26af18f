// The proof that a Wayland offer is the compositor's bridge from X11: the
// rule over scripted evidence, and the readings of /proc that give it, over
// this process's own sockets and pipes.
#include "platform/linux/bridge.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace clipdump::platform {
namespace {

// The compositor and the display as a case scripts them. The compositor
// lets the pipe go after its `releases_after`-th round trip (0: never).
struct Scene {
    bool display_named = true;
    bool answers = true;
    int releases_after = 0;
    bool display_is_compositors = true;
    bool client_holds = true;
};

class ScriptedEvidence final : public BridgeEvidence {
public:
    explicit ScriptedEvidence(const Scene& scene) : scene_(scene) {}

    bool DisplayNamed() override { return Note('n', scene_.display_named); }
    bool CompositorAnswers() override {
        ++round_trips_;
        return Note('r', scene_.answers);
    }
    bool CompositorHoldsPipe() override {
        return Note('p', scene_.releases_after == 0 || round_trips_ < scene_.releases_after);
    }
    bool DisplayIsCompositors() override { return Note('d', scene_.display_is_compositors); }
    bool ClientHoldsClipboard() override { return Note('c', scene_.client_holds); }

    // What was asked, in order: one letter each.
    const std::string& asked() const { return asked_; }

private:
    bool Note(char what, bool answer) {
        asked_ += what;
        return answer;
    }
    Scene scene_;
    int round_trips_ = 0;
    std::string asked_;
};

TEST(Bridge, ProvenOnlyByWhatNoApplicationCanGive) {
    const struct {
        const char* name;
        Scene scene;
        bool bridged;
        const char* asked;
    } kCases[] = {
        {"the bridge's offer", {}, true, "nrpdc"},
        {"the bridge's, let go after the look", {.releases_after = 2}, true, "nrpdc"},
        {"an application's: handed on before the answer", {.releases_after = 1}, false, "nrp"},
        {"no DISPLAY: nothing looked at", {.display_named = false}, false, "n"},
        {"the compositor gone", {.answers = false}, false, "nr"},
        {"another X server", {.display_is_compositors = false}, false, "nrpd"},
        {"the compositor holds CLIPBOARD for a Wayland owner", {.client_holds = false}, false, "nrpdc"},
    };
    for (const auto& c : kCases) {
        ScriptedEvidence evidence(c.scene);
        EXPECT_EQ(ProvenBridged(evidence), c.bridged) << c.name;
        EXPECT_EQ(evidence.asked(), c.asked) << c.name;
    }
}

// A listening socket of display `number`, at the name `prefix` gives it
// ("@" for the abstract one); -1 where it cannot be made.
int ListenAsDisplay(int number, const char* prefix) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", number);
    const bool abstract = prefix[0] == '@';
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path, std::strlen(path));
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + std::strlen(path));
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 1) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// A child that holds what it was given and waits to be told to go.
struct Holder {
    pid_t pid = -1;
    int go = -1;
    Holder() {
        int ends[2];
        if (pipe(ends) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ends[1]);
            char byte;
            while (read(ends[0], &byte, 1) < 0) {
            }
            _exit(0);
        }
        close(ends[0]);
        go = ends[1];
    }
    ~Holder() {
        close(go);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

TEST(Bridge, ReadsWhoHoldsWhatFromProc) {
    const Holder stranger;  // made before anything below, so holding none of it
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    EXPECT_TRUE(HoldsFileOf(getpid(), ends[1]));
    {
        const Holder copy;  // holds both ends too
        EXPECT_TRUE(HoldsFileOf(copy.pid, ends[0]));
    }
    EXPECT_FALSE(HoldsFileOf(stranger.pid, ends[0]));
    close(ends[0]);
    close(ends[1]);

    // A connection's server is the process at its other end.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    EXPECT_EQ(CompositorProcess(pair[0]), getpid());
    close(pair[0]);
    close(pair[1]);

    // A display number that no X server takes.
    const int number = 40000 + static_cast<int>(getpid() % 20000);
    EXPECT_FALSE(ListensOnlyThrough(number, getpid())) << "no socket listens yet";
    const int abstract = ListenAsDisplay(number, "@");
    ASSERT_GE(abstract, 0);
    EXPECT_TRUE(ListensOnlyThrough(number, getpid()));
    EXPECT_FALSE(ListensOnlyThrough(number, stranger.pid));
    // The file's socket beside it, where /tmp/.X11-unix may be written to.
    const Holder abstract_only;
    const int file = ListenAsDisplay(number, "/");
    if (file >= 0) {
        EXPECT_TRUE(ListensOnlyThrough(number, getpid()));
        EXPECT_FALSE(ListensOnlyThrough(number, abstract_only.pid)) << "a listening socket it does not hold";
        close(file);
        char path[64];
        std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", number);
        unlink(path);
    }
    close(abstract);
}

// As KWin's wrapper does: this process makes the listening socket and
// hands it to a child, which accepts the connection and serves it. The
// connection's credentials name the socket's maker; its server is the
// child, which holds the other end (found through the kernel's socket
// diagnostics, where they can be had).
TEST(Bridge, TheServerIsTheChildThatHoldsTheConnectionsOtherEnd) {
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "clipdump-bridge-test-" + std::to_string(getpid());
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    int accepted[2];
    ASSERT_EQ(pipe(accepted), 0);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(accepted[0]);
        close(go[1]);
        const int served = accept(listening, nullptr, nullptr);
        close(listening);
        const char byte = served >= 0 ? 'y' : 'n';
        if (write(accepted[1], &byte, 1) != 1) _exit(1);
        char wait;
        while (read(go[0], &wait, 1) < 0) {
        }
        _exit(0);
    }
    close(accepted[1]);
    close(go[0]);
    close(listening);
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), length), 0);
    char byte = 'n';
    ASSERT_EQ(read(accepted[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    // Without the diagnostics (a kernel without them, a filter), only the
    // socket's maker is known.
    const int diagnostics = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    EXPECT_EQ(CompositorProcess(client), diagnostics >= 0 ? child : getpid());
    if (diagnostics >= 0) close(diagnostics);
    close(client);
    close(go[1]);
    close(accepted[0]);
    waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace clipdump::platform
