#!/bin/sh
# How often sway's bridge from Xwayland cuts a large X11 text short, for
# clipdump and for wl-paste -n: xclip holds MIB MiB of text (100 unless
# given) on sway's Xwayland, and each reader reads it through the bridge
# READS times in turn. clipdump runs without DISPLAY: the pipe alone, with
# no second read from X11.
#
# sway 1.7's bridge writes the start of each of xclip's 1 MiB chunks at once
# and gives up on a pipe that it finds full then, closing it as if the text
# had ended: a reader gets the whole text only if it has drained some of the
# pipe between two chunks, every time. That depends on how busy the machine
# is as much as on the reader. With BUSY=N, sway, its clients and the
# readers are kept to N processors, with a busy loop on each. CLIPDUMP
# names another build to read with (another version, say).
#   [BUSY=N] [CLIPDUMP=PATH] sh bench/bridge_stress.sh [READS [MIB]]
set -eu
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages cmake g++ make libxcb1-dev libxau-dev libwayland-dev xclip sway xwayland tk wl-clipboard

reads=${1:-20}
mib=${2:-100}
busy=${BUSY:-0}
clipdump=${CLIPDUMP:-}
if [ -z "$clipdump" ]; then
    cmake --preset tool >/dev/null
    cmake --build --preset tool --target clipdump >/dev/null
    clipdump=$PWD/build-tool/clipdump
fi

work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
    [ -n "${xclip_pid:-}" ] && kill "$xclip_pid" 2>/dev/null
    for pid in ${busy_pids:-}; do kill "$pid" 2>/dev/null; done
    [ -n "${window_pid:-}" ] && kill "$window_pid" 2>/dev/null
    sh tests/e2e/compositor_fixture.sh stop "$work/sway"
    rm -rf "$work"
}
trap cleanup EXIT
if [ "$busy" -gt 0 ]; then
    # The last BUSY processors, for this shell and all it starts.
    cpus=$(seq 0 $(($(nproc) - 1)) | tail -n "$busy" | paste -sd, -)
    taskset -pc "$cpus" $$ >/dev/null
    for _ in $(seq "$busy"); do
        sh -c 'while :; do :; done' &
        busy_pids="${busy_pids:-} $!"
    done
fi
sh tests/e2e/compositor_fixture.sh start "$work/sway" sway-xwayland
[ -s "$work/sway/display" ] || { echo "sway's Xwayland did not start" >&2; exit 1; }
export DISPLAY="$(cat "$work/sway/display")"
export XDG_RUNTIME_DIR="$(cat "$work/sway/runtime_dir")" WAYLAND_DISPLAY="$(cat "$work/sway/wayland_display")"
unset WAYLAND_SOCKET

# Xwayland takes only clients of its own user, which sway runs as.
as_sway=
[ "$(id -u)" -ne 0 ] || as_sway="setpriv --reuid=65534 --regid=65534 --clear-groups"
base64 -w 79 /dev/urandom | head -c $((mib << 20)) >"$work/text" || true
chmod 644 "$work/text"
# The bridge works once an X11 window has had the focus.
printf 'pack [button .b -text clipdump]\nfocus -force .b\nputs ready\nflush stdout\n' >"$work/window.tcl"
# shellcheck disable=SC2086
$as_sway wish "$work/window.tcl" >"$work/window.out" 2>/dev/null &
window_pid=$!
tries=0
until grep -q ready "$work/window.out" || [ "$tries" -ge 300 ]; do tries=$((tries + 1)); sleep 0.1; done
# own: (again) puts the text on the X11 clipboard, held by xclip, and waits
# until the bridge offers it. After a cut, xclip may be left mid-transfer.
own() {
    [ -z "${xclip_pid:-}" ] || { kill "$xclip_pid" 2>/dev/null; wait "$xclip_pid" 2>/dev/null || true; }
    # shellcheck disable=SC2086
    $as_sway xclip -quiet -selection clipboard -i "$work/text" >/dev/null 2>&1 &
    xclip_pid=$!
    tries=0
    until timeout 5 wl-paste --list-types 2>/dev/null | grep -q text/plain || [ "$tries" -ge 300 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
}
own

for reader in clipdump wl-paste; do
    cut=0
    read=1
    while [ "$read" -le "$reads" ]; do
        if [ "$reader" = clipdump ]; then
            env -u DISPLAY "$clipdump" >"$work/out" 2>/dev/null || true
        else
            timeout 60 wl-paste -n >"$work/out" 2>/dev/null || true
        fi
        if ! cmp -s "$work/out" "$work/text"; then
            cut=$((cut + 1))
            own
        fi
        read=$((read + 1))
    done
    echo "$reader: $cut of $reads reads of $mib MiB cut short"
done
