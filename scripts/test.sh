#!/bin/sh
# Runs every test: the unit and end-to-end tests of the native build, all of
# them again under AddressSanitizer and UndefinedBehaviorSanitizer, the
# fuzzers for a bounded time, then the Windows builds' checks and tests under
# Wine; and builds and checks the packages.
set -eu
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh

ensure_packages cmake g++ make libxcb1-dev googletest libgtest-dev libgmock-dev xvfb xclip \
    clang libclang-rt-14-dev g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine64
# Wine's 32-bit half comes from the i386 architecture. Where this machine
# cannot run 32-bit code it is of no use, and the 32-bit exe's tests are
# built and its make-up checked, but not run.
if [ "$(id -u)" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
ensure_packages wine32:i386 || echo "wine32 could not be installed: 32-bit Windows programs will not run here"

jobs=$(nproc 2>/dev/null || echo 2)
for preset in dev asan fuzz win32 win64; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset"
done
sh scripts/package.sh
