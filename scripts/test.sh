#!/bin/sh
# Runs every test: the unit and end-to-end tests of the native build (X11
# under Xvfb, Wayland under a headless sway), all of them again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzzers for a bounded
# time, then the 32-bit Windows exe's checks and tests under Wine, and a Wine
# program's clipboard read from Linux through Wine's X11 bridge; and builds
# and checks the packages.
set -eu
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
. scripts/i386.sh

ensure_packages cmake g++ make libxcb1-dev libwayland-dev googletest libgtest-dev libgmock-dev \
    xvfb xclip python3-gi gir1.2-gtk-3.0 sway weston wl-clipboard xwayland tk \
    clang libclang-rt-14-dev g++-mingw-w64-i686-posix wine wine64

# The exe is 32-bit: Wine runs it with its 32-bit half, from the i386
# architecture, and where the kernel runs no 32-bit code, through qemu-user.
# qemu must be registered before wine32 is installed, whose install scripts
# may run 32-bit programs. The preloaders let Wine's loader reserve its
# address space before qemu takes it.
enable_i386
if [ -n "$I386_RUNS" ]; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    ensure_packages wine32:i386 wine32-preloader:i386 wine64-preloader || I386_RUNS=
fi

jobs=$(nproc 2>/dev/null || echo 2)
for preset in dev asan fuzz win32; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset"
done
if [ -n "$I386_RUNS" ]; then
    # A Wine program's clipboard, read by the Linux tool through Wine's X11
    # bridge, 40 times, each with the owner started afresh.
    echo "== wine bridge"
    sh tests/wine_bridge.sh build-win/tests/clipdump_win32_owner.exe build/clipdump 40 build-win/wineprefix-x11
else
    echo "NOT TESTED: the 32-bit exe was built and its make-up checked, but it was not run (no 32-bit code runs here)."
fi
sh scripts/package.sh
