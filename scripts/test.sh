#!/bin/sh
# Runs every test: the unit and end-to-end tests of the native build (X11
# under Xvfb, Wayland under a headless sway, KWin and mutter), all of them
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzzers
# for a bounded time, then the 32-bit Windows exe's checks and tests under
# Wine, and a Wine program's clipboard read from Linux through Wine's X11
# bridge; and builds and checks the packages. Ends with a summary of it
# all, and fails if any of it failed.
set -eu
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
. scripts/i386.sh

started=$(date +%s)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# Where the end-to-end tests note each compositor they read, with its
# version and the clipboard it was read through, for the summary.
CLIPDUMP_FOUND_DIR=$logs/found
export CLIPDUMP_FOUND_DIR
mkdir -p "$CLIPDUMP_FOUND_DIR"
summary=
failed=
# note LINE [FAILED]: a line of the closing summary; with FAILED, the run fails.
note() {
    summary="$summary$1
"
    [ $# -lt 2 ] || failed=yes
}

need "the build and its unit tests" cmake g++ make libxcb1-dev libxau-dev libwayland-dev googletest libgtest-dev libgmock-dev
need "the X11 and Wayland end-to-end tests" xvfb xclip python3-gi gir1.2-gtk-3.0 sway weston wl-clipboard xwayland tk
need "the end-to-end tests on KDE's and GNOME's compositors" kwin-wayland mutter dbus
need "the sanitizer and fuzzer builds" clang libclang-rt-dev
need "the 32-bit Windows exe" g++-mingw-w64-i686-posix
need "the .deb's dependencies, read from the program" dpkg-dev
ensure_needed || note "installing: FAILED${NOT_IN_ARCHIVE:+, not in this release's archive: $NOT_IN_ARCHIVE}" failed

# labwc is in the archive from Debian 13 on; where it is not, its test is
# skipped and named as not tested.
if installed labwc || in_archive labwc; then
    need "the end-to-end test on labwc" labwc
    ensure_needed || note "installing: FAILED${NOT_IN_ARCHIVE:+, not in this release's archive: $NOT_IN_ARCHIVE}" failed
fi

# Wine is required, but on the next release, whose archive may not have it
# yet (Debian testing has none now): there its absence is said, and all the
# rest runs.
WINE=yes
. /etc/os-release
if [ -z "${VERSION_ID:-}" ] && ! installed wine && ! in_archive wine; then
    WINE=
else
    need "the 32-bit Windows exe's tests under Wine" wine wine64
    ensure_needed || note "installing: FAILED${NOT_IN_ARCHIVE:+, not in this release's archive: $NOT_IN_ARCHIVE}" failed
fi

# The exe is 32-bit: Wine runs it with its 32-bit half, from the i386
# architecture, and where the kernel runs no 32-bit code, through qemu-user.
# qemu must be registered before wine32 is installed, whose install scripts
# may run 32-bit programs. The preloaders let Wine's loader reserve its
# address space before qemu takes it.
enable_i386
if [ -n "$I386_RUNS" ] && [ -n "$WINE" ]; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    need "the 32-bit Windows exe and its tests under Wine" wine32:i386 wine32-preloader:i386 wine64-preloader
    if ! ensure_needed; then
        I386_RUNS=
        I386_SAYS="$I386_SAYS, but Wine's 32-bit half could not be installed"
    fi
fi

installed_in=$(($(date +%s) - started))
jobs=$(nproc 2>/dev/null || echo 2)
for preset in dev asan fuzz win32; do
    echo "== $preset (at $(($(date +%s) - started)) s)"
    preset_started=$(date +%s)
    # Here every test is run: none may be left out for a missing tool.
    options=
    case $preset in dev | asan) options=-DCLIPDUMP_REQUIRE_E2E=ON ;; esac
    # shellcheck disable=SC2086
    if ! cmake --preset "$preset" $options >/dev/null || ! cmake --build --preset "$preset" -j "$jobs"; then
        note "$preset: DID NOT BUILD" failed
        continue
    fi
    [ "$preset" != win32 ] || EXE_BUILT=yes
    status=0
    ctest --preset "$preset" --output-log "$logs/$preset" || status=$?
    # CTest counts a skipped test as passed; here it is counted apart, and
    # named, as is a test left out of the run (which CTest does not count).
    counts=$(sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$logs/$preset" | tail -n 1)
    skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Skipped\|Disabled\))$/\1/p' "$logs/$preset")
    skips=$(grep -c '^[[:space:]]*[0-9]* - .* (Skipped)$' "$logs/$preset" || true)
    if [ -n "$counts" ]; then
        # shellcheck disable=SC2086
        set -- $counts
        line="$preset: $(($2 - $1 - skips)) passed, $1 failed, $skips skipped ($(($(date +%s) - preset_started)) s, its build included)"
    else
        line="$preset: no test ran"
    fi
    if [ "$status" -eq 0 ]; then note "$line"; else note "$line" failed; fi
    [ -z "$skipped" ] || note "  NOT TESTED (what they need could not be had here): $(printf '%s' "$skipped" | tr '\n' ' ' | sed 's/ $//; s/ /, /g')"
done

if [ -n "$I386_RUNS" ] && [ -n "$WINE" ]; then
    # A Wine program's clipboard, read by the Linux tool through Wine's X11
    # bridge, 40 times, each with the owner started afresh, in the prefix
    # that the exe's tests used.
    echo "== wine bridge: a Wine program's text read from Linux, 40 times (about a minute) (at $(($(date +%s) - started)) s)"
    { status=0
        sh tests/wine/wine_bridge.sh build-win/tests/wine/clipdump_win32_owner.exe build/clipdump 40 build-win/wineprefix 2>&1 ||
            status=$?
        echo "$status" >"$logs/bridge.status"; } | tee "$logs/bridge"
    line=$(grep '^wine bridge: [0-9]' "$logs/bridge" | tail -n 1)
    if [ "$(cat "$logs/bridge.status")" -eq 0 ]; then note "$line"; else note "${line:-wine bridge: DID NOT RUN}" failed; fi
    note "$I386_SAYS"
else
    note "$I386_SAYS"
    if [ -z "${EXE_BUILT:-}" ]; then
        exe="the 32-bit exe did not build, and was not run"
    else
        exe="the 32-bit exe was built and its make-up checked, but it was not run under Wine, nor the Wine bridge"
    fi
    if [ -z "$WINE" ]; then
        note "NOT TESTED: $exe: not run: Wine is not in this release's archive ($PRETTY_NAME)."
    elif [ -n "$I386_OUT_OF_REACH" ]; then
        note "NOT TESTED: $exe: no 32-bit code runs here, and this machine does not let the run make it run (see docs/testing.md, In a container)."
    else
        note "NOT TESTED: $exe: no 32-bit code runs here." failed
    fi
fi

echo "== packages: the .deb and the .zip, checked, and built again to show that they come out the same (at $(($(date +%s) - started)) s)"
{ status=0
    sh scripts/package.sh 2>&1 || status=$?
    echo "$status" >"$logs/packages.status"; } | tee "$logs/packages"
line=$(grep '^packages: ' "$logs/packages" | tail -n 1)
if [ "$(cat "$logs/packages.status")" -eq 0 ]; then note "$line"; else note "${line:-packages: FAILED}" failed; fi

# Which desktops the end-to-end tests could start here: each that could
# not is named, as the 32-bit exe is.
for desktop in kwin mutter; do
    sh tests/e2e/desktop_fixture.sh start "$logs/$desktop" "$desktop" 2>/dev/null || true
    if [ ! -s "$logs/$desktop/wayland_display" ]; then
        note "NOT TESTED: $desktop could not be started here ($(cat "$logs/$desktop/unavailable" 2>/dev/null || echo "no reason given")); its end-to-end tests were skipped."
    fi
    sh tests/e2e/desktop_fixture.sh stop "$logs/$desktop" 2>/dev/null || true
done
# Each compositor, and what the tests found it read through.
read_on=$(cat "$CLIPDUMP_FOUND_DIR"/* 2>/dev/null | sort | sed -n 'H; ${x; s/^\n//; s/\n/, /g; p}')
[ -z "$read_on" ] || note "desktops: read through what each offers on $read_on; headless, beside weston and Xvfb"

note "time: $(($(date +%s) - started)) s in all, $installed_in s of it installing"
echo "== summary"
printf '%s' "$summary"
[ -z "$failed" ]
