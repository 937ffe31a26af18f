#!/bin/sh
# Runs every fuzzer for SECONDS each (default 30), one after another, and
# keeps in its seed corpus, tests/fuzz/corpus/NAME, the inputs that reached
# code that the seeds did not: a long campaign once makes every later short
# run start further on.
#   sh scripts/fuzz.sh [SECONDS]
set -eu
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages cmake make clang libclang-rt-dev libxcb1-dev libxau-dev libwayland-dev

seconds=${1:-30}
crashed=
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
for fuzzer in build-fuzz/tests/fuzz/*_fuzzer; do
    name=$(basename "$fuzzer" _fuzzer)
    seeds=tests/fuzz/corpus/$name
    work=$(mktemp -d)
    mkdir -p "$seeds"
    echo "== $name: $seconds s"
    # A crash stops the fuzzer and leaves the input that caused it in the
    # current folder, as crash-*.
    status=0
    "$fuzzer" -max_total_time="$seconds" -max_len=16384 -print_final_stats=1 "$work" "$seeds" >"$work.log" 2>&1 || status=$?
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' "$work.log" || true
    if [ "$status" -ne 0 ]; then
        echo "$name: FAILED, status $status; its log: $work.log" >&2
        crashed="$crashed $name"
    else
        rm -f "$work.log"
    fi
    # Only what adds coverage joins the seeds, small inputs first.
    before=$(ls "$seeds" | wc -l)
    "$fuzzer" -merge=1 "$seeds" "$work" >/dev/null 2>&1
    echo "$name: $before seeds, now $(ls "$seeds" | wc -l)"
    rm -rf "$work"
done
[ -z "$crashed" ] || { echo "crashed:$crashed" >&2; exit 1; }
