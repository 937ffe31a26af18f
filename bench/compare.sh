#!/bin/sh
# Compares clipdump with xclip and xsel on the same private Xvfb and the same
# selection owner (the tests' own, serving INCR in 256 KiB chunks): a
# one-line text, and 64 MiB of 80-byte lines, written to /dev/null. Runs
# the three in turn for several rounds and prints each one's median wall
# time, its ratio to clipdump's, and its peak resident memory.
#   sh bench/compare.sh [ROUNDS]
set -eu
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages cmake g++ make libxcb1-dev googletest libgtest-dev libgmock-dev xvfb xclip xsel time

rounds=${1:-7}
cmake --preset dev >/dev/null
cmake --build --preset dev --target clipdump clipdump_test_owner >/dev/null
owner=build/tests/clipdump_test_owner

work=$(mktemp -d)
cleanup() {
    [ -n "${owner_pid:-}" ] && kill "$owner_pid" 2>/dev/null
    sh tests/xvfb_fixture.sh stop "$work"
    rm -rf "$work"
}
trap cleanup EXIT
sh tests/xvfb_fixture.sh start "$work"
DISPLAY=$(cat "$work/display")
export DISPLAY

printf 'one line of text' >"$work/one-line"
yes "$(printf '%079d' 0)" | head -c $((64 << 20)) >"$work/64MiB" || true

now_ns() { date +%s%N; }
# run TOOL: one read of the clipboard to standard output; with TIME set, under
# /usr/bin/time with that format.
run() {
    case $1 in
        clipdump) set -- build/clipdump ;;
        xclip) set -- xclip -selection clipboard -o ;;
        xsel) set -- xsel -ob ;;
    esac
    if [ -n "${TIME:-}" ]; then
        /usr/bin/time -f "$TIME" "$@"
    else
        "$@"
    fi
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
    "$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
printf '%-10s %-10s %12s %8s %12s\n' text tool "median (s)" ratio "peak (MiB)"
for text in one-line 64MiB; do
    "$owner" incr "$work/$text" 262144 >"$work/owner.out" &
    owner_pid=$!
    until grep -q ready "$work/owner.out" 2>/dev/null; do sleep 0.05; done
    for tool in clipdump xclip xsel; do : >"$work/$tool.times"; done
    round=0
    while [ "$round" -lt "$rounds" ]; do
        for tool in clipdump xclip xsel; do
            start=$(now_ns)
            run "$tool" >/dev/null
            echo $(($(now_ns) - start)) >>"$work/$tool.times"
        done
        round=$((round + 1))
    done
    base=$(median <"$work/clipdump.times")
    for tool in clipdump xclip xsel; do
        peak_kib=$(TIME=%M run "$tool" 2>&1 >/dev/null | tail -n 1)
        m=$(median <"$work/$tool.times")
        printf '%-10s %-10s %12.4f %8.2f %12.1f\n' "$text" "$tool" \
            "$(echo "$m" | awk '{ print $1 / 1e9 }')" "$(echo "$m $base" | awk '{ print $1 / $2 }')" \
            "$(echo "$peak_kib" | awk '{ print $1 / 1024 }')"
    done
    kill "$owner_pid"
    wait "$owner_pid" 2>/dev/null || true
    owner_pid=
done
