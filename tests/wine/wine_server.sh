#!/bin/sh
# Starts and stops the Wine server of the build tree's prefix, so that one
# server, and the clipboard it keeps, lasts for the whole test run:
# wine_server.sh start|stop LOADER PREFIX
set -eu
action=$1
loader=$2
WINEPREFIX=$3
export WINEPREFIX
# Where wine_run.sh has the server keep its socket.
export TMPDIR="$WINEPREFIX/tmp"
mkdir -p "$TMPDIR"
unset DISPLAY WAYLAND_DISPLAY
case $action in
start)
    mkdir -p "$WINEPREFIX"
    # Neither the server nor the session's own processes (services.exe,
    # explorer.exe), which the first program starts and which live as long
    # as the server, may keep a standard stream of ours: CTest would wait
    # on it for ever.
    wineserver -k 2>/dev/null || true  # one left by test discovery, say
    wineserver -w 2>/dev/null || true
    wineserver -p </dev/null >/dev/null 2>&1
    sh "$(dirname "$0")/wine_run.sh" "$loader" "$WINEPREFIX" cmd /c exit 0 </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    ;;
esac
