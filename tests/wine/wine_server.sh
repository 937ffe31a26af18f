#!/bin/sh
# Starts and stops the Wine server of the build tree's prefix, so that one
# server, and the clipboard it keeps, lasts for the whole test run:
# wine_server.sh start|stop LOADER PREFIX
set -eu
action=$1
loader=$2
. "$(dirname "$0")/wine_env.sh"
wine_env "$3"
unset DISPLAY WAYLAND_DISPLAY
case $action in
start)
    # Neither the server nor the session's own processes (services.exe,
    # explorer.exe), which the first program starts and which live as long
    # as the server, may keep a standard stream of ours: CTest would wait
    # on it for ever.
    wineserver -k 2>/dev/null || true  # one left by an interrupted run, say
    wineserver -w 2>/dev/null || true
    wineserver -p </dev/null >/dev/null 2>&1
    sh "$(dirname "$0")/wine_run.sh" "$loader" "$WINEPREFIX" cmd /c exit 0 </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    wine_forget_server
    ;;
esac
