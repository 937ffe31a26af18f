#!/bin/sh
# Runs every test: the unit and end-to-end tests of the native build, then
# all of them again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh

ensure_packages cmake g++ make libxcb1-dev libgtest-dev libgmock-dev xvfb xclip

jobs=$(nproc 2>/dev/null || echo 2)
for build in build:Release:OFF build-asan:Debug:ON; do
    dir=${build%%:*}
    rest=${build#*:}
    echo "== $dir"
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="${rest%%:*}" -DCLIPDUMP_SANITIZE="${rest#*:}" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure
done
