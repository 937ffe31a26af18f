#!/bin/sh
# Compares clipdump with the usual command-line readers, each reading the
# same clipboard from the same owner, output to /dev/null, or ("| cat")
# through a pipe to a reader that drains it, as `clipdump | grep` has it:
#   X11 (a private Xvfb), the tests' own owner: a one-line text and 1 MiB,
#     each served whole in one value; clipdump, the floor
#     (bench/xcb_floor.cpp: the least a reader can do), xclip, xsel. 64 MiB
#     of 80-byte lines, served with INCR in 256 KiB chunks; clipdump, xclip,
#     xsel.
#   X11, GTK 3 as the owner (a real toolkit, INCR in chunks of its choosing):
#     10 MiB of UTF-8; clipdump, xclip.
#   Wayland (a private headless sway), the tests' own data-control owner:
#     a one-line text, 1 MiB and the same 64 MiB; clipdump, wl-paste -n.
# Through a pipe, cat-file is `cat` of the same bytes from a file, the
# floor for what follows a reader's last byte in: writing the text out.
# Runs the readers in turn for several rounds and prints each one's median
# wall time, its ratio to clipdump's, and its peak memory: counting what it
# holds in memory files as well as its resident memory, as the peak of a
# memory cgroup of its own, where one can be made (as root, with cgroup v1's
# memory controller or v2's memory.peak); else its peak resident size alone,
# marked "rss".
#   sh bench/compare.sh [ROUNDS]
set -eu
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages cmake g++ make libxcb1-dev libxau-dev libwayland-dev googletest libgtest-dev libgmock-dev xvfb xclip xsel \
    python3-gi gir1.2-gtk-3.0 sway weston wl-clipboard time

rounds=${1:-7}
cmake --preset dev >/dev/null
cmake --build --preset dev --target clipdump clipdump_test_owner clipdump_wayland_owner >/dev/null

work=$(mktemp -d)
g++ -O2 -o "$work/xcb-floor" bench/xcb_floor.cpp -lxcb
cleanup() {
    [ -n "${owner_pid:-}" ] && kill "$owner_pid" 2>/dev/null
    sh tests/e2e/xvfb_fixture.sh stop "$work/xvfb"
    sh tests/e2e/compositor_fixture.sh stop "$work/sway"
    rm -rf "$work"
}
trap cleanup EXIT
sh tests/e2e/xvfb_fixture.sh start "$work/xvfb"
sh tests/e2e/compositor_fixture.sh start "$work/sway"
x11="DISPLAY=$(cat "$work/xvfb/display")"
wayland="XDG_RUNTIME_DIR=$(cat "$work/sway/runtime_dir") WAYLAND_DISPLAY=$(cat "$work/sway/wayland_display")"
unset DISPLAY WAYLAND_DISPLAY WAYLAND_SOCKET

printf 'one line of text' >"$work/one-line"
yes "$(printf '%079d' 0)" | head -c $((1 << 20)) >"$work/1MiB" || true
yes "$(printf '%079d' 0)" | head -c $((64 << 20)) >"$work/64MiB" || true
/usr/bin/python3 -c '
import random, sys
random.seed(1)
words = ["caf\u00e9", "\u65e5\u672c\u8a9e", "na\u00efve", "\u2603", "line", "text", "\n"]
out = []
size = 0
while size < 10 << 20:
    w = random.choice(words) + " "
    out.append(w)
    size += len(w.encode())
sys.stdout.write("".join(out))' >"$work/10MiB-utf8"

now_ns() { date +%s%N; }
# run TOOL: one read of the clipboard to standard output, in the current
# session's environment; with TIME set, under /usr/bin/time with that format.
run() {
    case $1 in
        clipdump) set -- build/clipdump ;;
        xclip) set -- xclip -selection clipboard -o ;;
        xsel) set -- xsel -ob ;;
        wl-paste) set -- wl-paste -n ;;
        xcb-floor) set -- "$work/xcb-floor" ;;
        cat-file) set -- cat "$work/$text" ;;
    esac
    if [ -n "${TIME:-}" ]; then
        # shellcheck disable=SC2086
        env $session /usr/bin/time -f "$TIME" "$@"
    elif [ "$via" = "| cat" ]; then
        # shellcheck disable=SC2086
        env $session "$@" | cat
    else
        # shellcheck disable=SC2086
        env $session "$@"
    fi
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# peak TOOL: one read, and its peak memory in MiB (see above).
peak() {
    cgroup=
    for root in /sys/fs/cgroup/memory /sys/fs/cgroup; do
        if [ -w "$root" ] && mkdir "$root/clipdump-bench.$$" 2>/dev/null; then
            if [ -f "$root/clipdump-bench.$$/memory.max_usage_in_bytes" ] ||
                [ -f "$root/clipdump-bench.$$/memory.peak" ]; then
                cgroup=$root/clipdump-bench.$$
                break
            fi
            rmdir "$root/clipdump-bench.$$"
        fi
    done
    if [ -z "$cgroup" ]; then
        TIME=%M run "$1" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.1f rss", $1 / 1024 }'
        return
    fi
    (
        echo 0 >"$cgroup/cgroup.procs"
        run "$1" >/dev/null 2>&1
    )
    cat "$cgroup/memory.max_usage_in_bytes" "$cgroup/memory.peak" 2>/dev/null | head -n 1 |
        awk '{ printf "%.1f", $1 / 1048576 }'
    rmdir "$cgroup"
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
    "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
printf '%-8s %-10s %-12s %-6s %-10s %12s %8s %12s\n' session owner text via tool "median (s)" ratio "peak (MiB)"

# bench VIA SESSION OWNER TEXT TOOL...: starts the owner on the text, times
# the tools in turn, output to /dev/null ("null") or through a pipe
# ("| cat"), and prints one line for each, the first being the base.
bench() {
    via=$1 name=$2 owner=$3 text=$4
    shift 4
    case $name in
        x11) session=$x11 ;;
        wayland) session=$wayland ;;
    esac
    case $owner in
        own) command="build/tests/e2e/clipdump_test_owner text $work/$text" ;;
        own-incr) command="build/tests/e2e/clipdump_test_owner incr $work/$text 262144" ;;
        gtk) command="/usr/bin/python3 tests/e2e/gtk_owner.py $work/$text" ;;
        own-wl) command="build/tests/e2e/clipdump_wayland_owner text $work/$text" ;;
    esac
    # shellcheck disable=SC2086
    env $session NO_AT_BRIDGE=1 $command >"$work/owner.out" 2>/dev/null &
    owner_pid=$!
    until grep -q ready "$work/owner.out" 2>/dev/null; do sleep 0.05; done
    for tool in "$@"; do : >"$work/$tool.times"; done
    round=0
    while [ "$round" -lt "$rounds" ]; do
        for tool in "$@"; do
            start=$(now_ns)
            run "$tool" >/dev/null
            echo $(($(now_ns) - start)) >>"$work/$tool.times"
        done
        round=$((round + 1))
    done
    base=$(median <"$work/$1.times")
    for tool in "$@"; do
        m=$(median <"$work/$tool.times")
        printf '%-8s %-10s %-12s %-6s %-10s %12.4f %8.2f %12s\n' "$name" "$owner" "$text" "$via" "$tool" \
            "$(echo "$m" | awk '{ print $1 / 1e9 }')" "$(echo "$m $base" | awk '{ print $1 / $2 }')" "$(peak "$tool")"
    done
    kill "$owner_pid"
    wait "$owner_pid" 2>/dev/null || true
    owner_pid=
}

bench null x11 own one-line clipdump xcb-floor xclip xsel
bench null x11 own 1MiB clipdump xcb-floor xclip xsel
bench null x11 own-incr 64MiB clipdump xclip xsel
bench "| cat" x11 own-incr 64MiB clipdump xclip xsel cat-file
bench null x11 gtk 10MiB-utf8 clipdump xclip
bench null wayland own-wl one-line clipdump wl-paste
bench "| cat" wayland own-wl 1MiB clipdump wl-paste cat-file
bench null wayland own-wl 64MiB clipdump wl-paste
bench "| cat" wayland own-wl 64MiB clipdump wl-paste cat-file
