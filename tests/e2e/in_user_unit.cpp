// Preloaded into mutter by desktop_fixture.sh: tells mutter that it runs
// inside a systemd user unit, as it does under gnome-session, where it
// starts XWayland only when an X11 client first connects.
#include <sys/types.h>

#include <cstdlib>
#include <cstring>

extern "C" int sd_pid_get_user_unit(pid_t, char** unit) {
    *unit = strdup("clipdump-test.service");
    return *unit != nullptr ? 0 : -12;  // -ENOMEM
}
