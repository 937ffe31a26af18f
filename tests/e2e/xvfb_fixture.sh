#!/bin/sh
# Starts and stops the private X server that the end-to-end tests run
# against: xvfb_fixture.sh start|stop DIR. Start writes the display name to
# DIR/display once the server takes connections.
set -eu
. "$(dirname "$0")/server_fixture.sh"
dir=$2
case $1 in
start)
    mkdir -p "$dir"
    rm -f "$dir/display" "$dir/display.number"
    # -displayfd picks a free display and reports it once the server is ready.
    # -noreset: a server that resets when its last client leaves refuses
    # connections for a moment, and the tests come and go all the time.
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 320x240x24 3>"$dir/display.number" >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    await_server Xvfb "$dir/xvfb.pid" "$dir/xvfb.log" '[ -s "$dir/display.number" ]'
    echo ":$(cat "$dir/display.number")" >"$dir/display"
    ;;
stop)
    stop_server "$dir/xvfb.pid"
    rm -f "$dir/display"
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
