#!/bin/sh
# Runs a Windows program of the build under Wine, in the build tree's own
# prefix: wine_run.sh LOADER PREFIX PROGRAM [ARG...]. The prefix is made on
# first use. Wine keeps the clipboard in its server, which the tests' fixture
# keeps running from the first test to the last; where no server runs yet
# (as when the build lists a program's tests), the one that this run starts
# is waited for, and its folder removed, once it ends.
#
# Builds list tests in parallel: runs of one prefix decide one at a time
# whether its server runs, and a run that starts a server of its own keeps
# the others waiting until that server has ended and its folder is gone.
# Else one run would remove the folder while another was starting a server
# in it ("the wine server never started"). Wine's programs never hold the
# lock (9>&-); the tests, with the fixture's server running, take it only
# for that check.
set -eu
loader=$1
. "$(dirname "$0")/wine_env.sh"
wine_env "$2"
shift 2
# With no display, Wine keeps the clipboard to itself instead of sharing it
# with an X server's selections.
unset DISPLAY WAYLAND_DISPLAY
exec 9>"$WINEPREFIX/.lock"
flock 9
server_ran=
wine_server_runs && server_ran=yes
[ -f "$WINEPREFIX/system.reg" ] || "$loader" wineboot -i >/dev/null 2>&1 9>&-
if [ -n "$server_ran" ]; then
    exec 9>&-
    exec "$loader" "$@"
fi
status=0
"$loader" "$@" 9>&- || status=$?
# Bounded: should a server that outlives its programs run after all, the
# folder stays, and the fixture's stop removes it.
timeout 60 wineserver -w </dev/null >/dev/null 2>&1 9>&- || true
wine_forget_server
exit "$status"
