#!/bin/sh
# A Wine program's clipboard, read from Linux. The tests' Windows owner puts
# a short CF_TEXT text on Wine's clipboard, which Wine's X11 driver offers as
# the CLIPBOARD selection of a private Xvfb, and the Linux tool reads it
# there. Each run starts the owner afresh, with a text of its own.
#   wine_bridge.sh OWNER_EXE CLIPDUMP RUNS PREFIX
set -eu
owner=$1
clipdump=$2
runs=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine_env.sh"
wine_env "$4"
loader=/usr/lib/wine/wine
[ -x "$loader" ] || loader=wine
work=$(mktemp -d)
cleanup() {
    [ -n "${owner_pid:-}" ] && kill "$owner_pid" 2>/dev/null
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    wine_forget_server
    sh "$here/../e2e/xvfb_fixture.sh" stop "$work/xvfb"
    rm -rf "$work"
}
trap cleanup EXIT
sh "$here/../e2e/xvfb_fixture.sh" start "$work/xvfb"
DISPLAY=$(cat "$work/xvfb/display")
export DISPLAY
unset WAYLAND_DISPLAY WAYLAND_SOCKET
if [ ! -f "$WINEPREFIX/system.reg" ] && ! "$loader" wineboot -i </dev/null >"$work/wineboot.log" 2>&1; then
    echo "wine bridge: Wine could not make its prefix:" >&2
    cat "$work/wineboot.log" >&2
    exit 1
fi
# One server for all the runs, as on a desktop.
wineserver -p </dev/null >/dev/null 2>&1 || true

passed=0
failed=0
run=1
while [ "$run" -le "$runs" ]; do
    text="a short text from Wine, run $run"
    "$loader" "$owner" "$text" </dev/null >"$work/owner.out" 2>/dev/null &
    owner_pid=$!
    tries=0
    until grep -q ready "$work/owner.out" 2>/dev/null || [ "$tries" -ge 600 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    # Wine's clipboard manager takes the X selection for the new text a
    # moment after the owner has set it: until then the X side still offers
    # the last run's. Ask until it offers this one.
    tries=0
    until [ "$(timeout 5 xclip -selection clipboard -o 2>/dev/null)" = "$text" ] || [ "$tries" -ge 100 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    # The text has no line end, and clipdump adds none.
    got=$("$clipdump" </dev/null 2>&1; echo "status $?")
    if [ "$got" = "${text}status 0" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "run $run: got '$got'" >&2
    fi
    kill "$owner_pid" 2>/dev/null || true
    wait "$owner_pid" 2>/dev/null || true
    owner_pid=
    [ $((run % 10)) -ne 0 ] || echo "run $run of $runs done, $failed failed"
    run=$((run + 1))
done
echo "wine bridge: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
