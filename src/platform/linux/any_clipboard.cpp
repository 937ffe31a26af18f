#include "platform/linux/any_clipboard.h"

#include <cstdlib>
#include <utility>

#include "io/standard_handle.h"
#include "platform/linux/bridge.h"

namespace clipdump::platform {

bool AnyClipboard::Open(const RunEnding& stuck) {
    {
        const posix::Watchdog watchdog = posix::Watchdog::Interrupting();
        wayland_ = OpenWayland(limit_);
    }
    if (wayland_ != nullptr) return true;
    x11_ = ConnectX11(limit_, &stuck);
    return x11_ != nullptr;
}

// libxcb writes a refusing server's reason on standard error itself, where
// the tool's one message must be all that stands: it is hidden meanwhile,
// and the watchdog's last words go where it was.
Opened<X11Clipboard> ConnectX11(TextLimit& limit, const RunEnding* stuck) {
    const io::StandardErrorHidden hidden;
    const posix::Watchdog watchdog =
        stuck != nullptr ? posix::Watchdog(*stuck, hidden.was()) : posix::Watchdog::Interrupting();
    return OpenX11(limit);
}

namespace {

// The evidence as the system gives it, for a text asked for (AskForText)
// and not yet read. Its waits end the run as `stuck` says.
class BridgeLook final : public BridgeEvidence {
public:
    BridgeLook(WaylandClipboard& wayland, TextLimit& limit, const RunEnding& stuck)
        : wayland_(wayland), limit_(limit), stuck_(stuck) {}

    bool DisplayNamed() override;
    bool CompositorAnswers() override;
    bool CompositorHoldsPipe() override;
    bool DisplayIsCompositors() override;
    bool ClientHoldsClipboard() override;

    // Where DISPLAY is named, finds the compositor's process, the one look
    // that does not wait for the text to be asked for.
    void FindCompositor() {
        if (DisplayNamed()) compositor_ = CompositorProcess(CompositorSocket(wayland_));
    }
    // The compositor's XWayland, once reached.
    Opened<X11Clipboard> TakeX11() { return std::move(x11_); }

private:
    WaylandClipboard& wayland_;
    TextLimit& limit_;
    const RunEnding& stuck_;
    pid_t compositor_ = -1;  // not looked for yet; 0 for none found
    Opened<X11Clipboard> x11_;
};

bool BridgeLook::DisplayNamed() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

bool BridgeLook::CompositorAnswers() {
    const posix::Watchdog watchdog(stuck_);
    return platform::CompositorAnswers(wayland_);
}

bool BridgeLook::CompositorHoldsPipe() {
    if (compositor_ < 0) compositor_ = CompositorProcess(CompositorSocket(wayland_));
    return compositor_ > 0 && HoldsFileOf(compositor_, AskedPipe(wayland_));
}

bool BridgeLook::DisplayIsCompositors() {
    x11_ = ConnectX11(limit_, nullptr);
    if (x11_ == nullptr) return false;
    const int number = LocalDisplay(*x11_);
    return number >= 0 && ListensOnlyThrough(number, compositor_);
}

bool BridgeLook::ClientHoldsClipboard() {
    const posix::Watchdog watchdog(stuck_);
    return HeldByAClient(*x11_);
}

}  // namespace

BlockView AnyClipboard::ReadText(const RunEnding& stuck) {
    if (x11_ != nullptr) {
        const posix::Watchdog watchdog(stuck);
        return platform::ReadText(*x11_);
    }
    if (wayland_ == nullptr) return {};
    // The compositor's process is found before the text is asked for, so
    // that the look at the pipe comes as soon as the compositor answers.
    BridgeLook look(*wayland_, limit_, stuck);
    look.FindCompositor();
    {
        const posix::Watchdog watchdog(stuck);
        if (!AskForText(*wayland_)) return {};
    }
    // The bridge's text is read from X11 instead. Its own transfer from the
    // X11 owner is let run to its end first, its bytes dropped as they
    // come: an owner that serves one reader at a time, as xclip does, would
    // otherwise wait on the bridge for ever, and serve no one again.
    if (ProvenBridged(look)) {
        {
            const posix::Watchdog watchdog(stuck);
            DropText(*wayland_);
        }
        wayland_ = nullptr;
        x11_ = look.TakeX11();
        const posix::Watchdog watchdog(stuck);
        return platform::ReadText(*x11_);
    }
    const posix::Watchdog watchdog(stuck);
    return platform::ReadText(*wayland_);
}

// X11's where it read the text; else Wayland's.
posix::TextCopy AnyClipboard::Copy(std::uint32_t size) {
    if (x11_ != nullptr) return platform::Copy(*x11_, size);
    if (wayland_ != nullptr) return platform::Copy(*wayland_, size);
    return {};
}

void AnyClipboard::Close() {
    x11_ = nullptr;
    wayland_ = nullptr;
}

}  // namespace clipdump::platform
