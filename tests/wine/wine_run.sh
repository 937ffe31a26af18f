#!/bin/sh
# Runs a Windows program of the build under Wine, in the build tree's own
# prefix: wine_run.sh LOADER PREFIX PROGRAM [ARG...]. The prefix is made on
# first use. Wine keeps the clipboard in its server, which the tests' fixture
# keeps running from the first test to the last.
set -eu
loader=$1
WINEPREFIX=$2
shift 2
export WINEPREFIX
export WINEDEBUG=-all
# Debian's Wine keeps its server's socket in a folder under TMPDIR, which it
# never removes: under the prefix, it goes with the build tree.
export TMPDIR="$WINEPREFIX/tmp"
mkdir -p "$TMPDIR"
# With no display, Wine keeps the clipboard to itself instead of sharing it
# with an X server's selections.
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    # Builds may discover tests in parallel: one of them makes the prefix.
    flock "$WINEPREFIX/.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || "$0" wineboot -i >/dev/null 2>&1' "$loader"
fi
exec "$loader" "$@"
