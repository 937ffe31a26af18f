#!/bin/sh
# Compares clipdump with the usual command-line readers and with the limit
# of a reader that writes nothing before its last byte, each reading the
# same clipboard from the same owner, into /dev/null ("null"), a file
# ("file") or a pipe to `cat` ("pipe", as `clipdump | grep` has it):
#   X11 (a private Xvfb), the tests' own owner: a one-line text, 1 MiB and
#     8 MiB (near the most that one request can carry) in one value; 16, 64
#     and 256 MiB of 80-byte lines served with INCR in 256 KiB chunks; GTK 3 (a real toolkit, INCR
#     in chunks of its choosing): 10 MiB of UTF-8. Readers: clipdump, the
#     floor (bench/xcb_floor.cpp, the least a reader can do, INCR included,
#     taking the text in and dropping it), xclip, xsel.
#   Wayland (a private headless sway): the tests' own data-control owner
#     with the same texts, and wl-copy with a one-line text and 64 MiB.
#     Readers: clipdump, the floor (bench/wayland_floor.cpp, draining the
#     owner's pipe), wl-paste -n.
# The ideal for a reader that holds the text whole before it writes any of
# it is the floor (the owner's pace) plus `cat` of the same bytes from a
# file into the same output ("cat-file"); each cell with a floor prints it.
# With BASE set to a revision (git must be there), that revision's
# clipdump is built and run beside today's as "clipdump@REV". With PAUSE
# set, each run waits that many seconds first, untimed, as a user's reads
# come apart: a virtual machine's host may take back memory that the guest
# has freed (free page reporting), which a run then pays to have again.
#
# The tools run in turn, round after round (A B A B ...), so that each
# round is a pair; each line prints the tool's median wall time, the median
# of its ratio to clipdump's in each round with the range of those ratios,
# and its peak memory: counting what it holds in memory files as well as
# its resident memory, as the peak of a memory cgroup of its own, where one
# can be made (as root, with cgroup v1's memory controller or v2's
# memory.peak); else its peak resident size alone, marked "rss". The ideal's
# line gives clipdump's ratio to it the same way.
#   [BASE=REV] [PAUSE=SECONDS] sh bench/compare.sh [ROUNDS] [CELLS]
# CELLS, a pattern that grep -E matches against "session owner text via",
# runs only the cells it matches.
set -eu
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages cmake g++ make libxcb1-dev libxau-dev libwayland-dev googletest libgtest-dev libgmock-dev xvfb xclip xsel \
    python3-gi gir1.2-gtk-3.0 sway weston wl-clipboard time

rounds=${1:-12}
cells=${2:-.}
cmake --preset dev >/dev/null
cmake --build --preset dev --target clipdump clipdump_test_owner clipdump_wayland_owner clipdump_wayland_protocol \
    >/dev/null

work=$(mktemp -d)
g++ -O2 -o "$work/xcb-floor" bench/xcb_floor.cpp -lxcb
protocols=build/src/platform/linux/protocols
gcc -O2 -c -o "$work/ext.o" "$protocols/ext-data-control-v1.c"
gcc -O2 -c -o "$work/wlr.o" "$protocols/wlr-data-control.c"
g++ -O2 -I"$protocols" -o "$work/wayland-floor" bench/wayland_floor.cpp "$work/ext.o" "$work/wlr.o" -lwayland-client
base_tool=
if [ -n "${BASE:-}" ]; then
    mkdir "$work/base"
    git archive "$BASE" | tar -x -C "$work/base"
    (cd "$work/base" && cmake --preset dev >/dev/null && cmake --build --preset dev --target clipdump >/dev/null)
    base_tool="clipdump@$BASE"
fi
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
for mib in 1 8 16 64 256; do
    yes "$(printf '%079d' 0)" | head -c $((mib << 20)) >"$work/${mib}MiB" || true
done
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
# run TOOL: one read of the clipboard into the cell's output, in the
# current session's environment; with TIME set, under /usr/bin/time with
# that format, its own output dropped.
run() {
    case $1 in
        clipdump) set -- build/clipdump ;;
        clipdump@*) set -- "$work/base/build/clipdump" ;;
        xclip) set -- xclip -selection clipboard -o ;;
        xsel) set -- xsel -ob ;;
        wl-paste) set -- wl-paste -n ;;
        xcb-floor) set -- "$work/xcb-floor" ;;
        wl-floor) set -- "$work/wayland-floor" ;;
        cat-file) set -- cat "$work/$text" ;;
    esac
    if [ -n "${TIME:-}" ]; then
        # shellcheck disable=SC2086
        env $session /usr/bin/time -f "$TIME" "$@" >/dev/null
        return
    fi
    case $via in
        # shellcheck disable=SC2086
        null) env $session "$@" >/dev/null ;;
        # shellcheck disable=SC2086
        file) env $session "$@" >"$work/out" ;;
        # shellcheck disable=SC2086
        pipe) env $session "$@" | cat >/dev/null ;;
    esac
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# ratios A B: each round's A / B, one a line.
ratios() { paste "$work/$1.times" "$work/$2.times" | awk '{ print $1 / $2 }'; }
range() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'; }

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
        TIME=%M run "$1" 2>&1 | tail -n 1 | awk '{ printf "%.1f rss", $1 / 1024 }'
        return
    fi
    (
        echo 0 >"$cgroup/cgroup.procs"
        run "$1" 2>/dev/null
    )
    cat "$cgroup/memory.max_usage_in_bytes" "$cgroup/memory.peak" 2>/dev/null | head -n 1 |
        awk '{ printf "%.1f", $1 / 1048576 }'
    rmdir "$cgroup"
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
    "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), kernel $(uname -r)," \
    "transparent huge pages $(sed 's/.*\[\(.*\)\].*/\1/' /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null ||
        echo unknown), output file on $(df -T "$work" | awk 'NR == 2 { print $2 }'), $rounds rounds"
printf '%-8s %-8s %-11s %-5s %-20s %10s %6s %11s %10s\n' session owner text via tool "median (s)" ratio range "peak (MiB)"

# bench VIA SESSION OWNER TEXT TOOL...: starts the owner on the text, times
# the tools in turn into VIA, and prints one line for each, clipdump first;
# then the ideal, where a floor is among them.
bench() {
    via=$1 name=$2 owner=$3 text=$4
    shift 4
    echo "$name $owner $text $via" | grep -Eq "$cells" || return 0
    case $name in
        x11) session=$x11 ;;
        wayland) session=$wayland ;;
    esac
    case $owner in
        own) command="build/tests/e2e/clipdump_test_owner text $work/$text" ;;
        own-incr) command="build/tests/e2e/clipdump_test_owner incr $work/$text 262144" ;;
        gtk) command="/usr/bin/python3 tests/e2e/gtk_owner.py $work/$text" ;;
        own-wl) command="build/tests/e2e/clipdump_wayland_owner text $work/$text" ;;
        wl-copy) command="wl-copy --foreground" ;;
    esac
    # shellcheck disable=SC2086
    env $session NO_AT_BRIDGE=1 $command <"$work/$text" >"$work/owner.out" 2>/dev/null &
    owner_pid=$!
    if [ "$owner" = wl-copy ]; then
        # shellcheck disable=SC2086
        until env $session wl-paste -l 2>/dev/null | grep -q text; do sleep 0.05; done
    else
        until grep -q ready "$work/owner.out" 2>/dev/null; do sleep 0.05; done
    fi
    tools="clipdump $base_tool $*"
    floor=
    case " $* " in *" xcb-floor "* | *" wl-floor "*) tools="$tools cat-file" ;; esac
    for tool in $tools; do
        case $tool in *floor) floor=$tool ;; esac
        : >"$work/$tool.times"
    done
    round=0
    while [ "$round" -lt "$rounds" ]; do
        for tool in $tools; do
            [ -n "${PAUSE:-}" ] && sleep "$PAUSE"
            start=$(now_ns)
            run "$tool"
            echo $(($(now_ns) - start)) >>"$work/$tool.times"
        done
        round=$((round + 1))
    done
    for tool in $tools; do
        [ "$tool" = cat-file ] && continue
        printf '%-8s %-8s %-11s %-5s %-20s %10.4f %6.2f %11s %10s\n' "$name" "$owner" "$text" "$via" "$tool" \
            "$(median <"$work/$tool.times" | awk '{ print $1 / 1e9 }')" \
            "$(ratios "$tool" clipdump | median)" "$(ratios "$tool" clipdump | range)" "$(peak "$tool")"
    done
    if [ -n "$floor" ]; then
        paste "$work/$floor.times" "$work/cat-file.times" | awk '{ print $1 + $2 }' >"$work/ideal.times"
        printf '%-8s %-8s %-11s %-5s %-20s %10.4f %6.2f %11s %10s\n' "$name" "$owner" "$text" "$via" \
            "ideal ($floor+cat)" "$(median <"$work/ideal.times" | awk '{ print $1 / 1e9 }')" \
            "$(ratios clipdump ideal | median)" "$(ratios clipdump ideal | range)" "-"
    fi
    kill "$owner_pid" 2>/dev/null || true
    wait "$owner_pid" 2>/dev/null || true
    owner_pid=
}

for via in null file pipe; do
    bench $via x11 own one-line xcb-floor xclip xsel
    bench $via x11 own 1MiB xcb-floor xclip xsel
    for mib in 16 64 256; do bench $via x11 own-incr ${mib}MiB xcb-floor xclip xsel; done
    bench $via x11 own 8MiB xcb-floor xclip
    bench $via x11 gtk 10MiB-utf8 xclip
    for text in one-line 1MiB 16MiB 64MiB 256MiB; do bench $via wayland own-wl $text wl-floor wl-paste; done
    for text in one-line 64MiB; do bench $via wayland wl-copy $text wl-floor wl-paste; done
done
