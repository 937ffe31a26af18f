#!/bin/sh
# Runs a Windows program of the build under Wine, in the build tree's own
# prefix: wine_run.sh LOADER PREFIX PROGRAM [ARG...]. The prefix is made on
# first use. Wine keeps the clipboard in its server, which the tests' fixture
# keeps running from the first test to the last; where no server runs yet
# (as when the build lists a program's tests), the one that this run starts
# is waited for, and its folder removed, once it ends.
set -eu
loader=$1
. "$(dirname "$0")/wine_env.sh"
wine_env "$2"
shift 2
# With no display, Wine keeps the clipboard to itself instead of sharing it
# with an X server's selections.
unset DISPLAY WAYLAND_DISPLAY
server_ran=
wine_server_runs && server_ran=yes
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # Builds may discover tests in parallel: one of them makes the prefix.
    flock "$WINEPREFIX/.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || "$0" wineboot -i >/dev/null 2>&1' "$loader"
fi
[ -n "$server_ran" ] && exec "$loader" "$@"
status=0
"$loader" "$@" || status=$?
# Bounded: should a server that outlives its programs run after all, the
# folder stays, and the fixture's stop removes it.
timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
wine_forget_server
exit "$status"
