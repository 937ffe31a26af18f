#!/bin/sh
# Runs every test: the unit and end-to-end tests of the native build (X11
# under Xvfb, Wayland under a headless sway, KWin, labwc and mutter), all of
# them again under AddressSanitizer and UndefinedBehaviorSanitizer, the
# fault sweep (each system call the tool makes failed in turn) in both; the
# arm64 build's unit tests and the owners' tables with its tool, through
# qemu-user; the fuzzers for a bounded time; then the 32-bit Windows exe's
# checks and tests under Wine, and a Wine program's clipboard read from
# Linux through Wine's X11 bridge; and builds and checks the packages. Ends
# with a summary of it all, and fails if any of it failed.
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
# Where the fault sweep (tests/faults/) leaves its closing line, for each
# build that runs it.
CLIPDUMP_FAULTS_DIR=$logs/faults
export CLIPDUMP_FAULTS_DIR
mkdir -p "$CLIPDUMP_FAULTS_DIR"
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
need "the fault sweep" strace
need "the 32-bit Windows exe" g++-mingw-w64-i686-posix
need "the .deb's dependencies, read from the program" dpkg-dev
need "the layout check" clang-format
ensure_needed || note "installing: FAILED${NOT_IN_ARCHIVE:+, not in this release's archive: $NOT_IN_ARCHIVE}" failed

# labwc is in the archive from Debian 13 on; where it is not, its test is
# skipped and named as not tested.
if installed labwc || in_archive labwc; then
    need "the end-to-end test on labwc" labwc
    ensure_needed || note "installing: FAILED${NOT_IN_ARCHIVE:+, not in this release's archive: $NOT_IN_ARCHIVE}" failed
fi

# The arm64 build: the tool and its unit tests, cross-built with Debian's
# cross compiler against the arm64 archive's libraries (through dpkg's
# multiarch), run through qemu-user, called by name; the native build's
# owners' tables then run its tool too. Where the archive has no cross
# compiler, it is named as not tested.
ARM64=
if installed g++-aarch64-linux-gnu || in_archive g++-aarch64-linux-gnu; then
    ARM64=yes
    dpkg --print-foreign-architectures | grep -qx arm64 || dpkg --add-architecture arm64
    need "the arm64 build and its tests through qemu-user" g++-aarch64-linux-gnu "$(qemu_user_package)" \
        libxcb1-dev:arm64 libxau-dev:arm64 libwayland-dev:arm64 libstdc++6:arm64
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

# The layout that .clang-format gives, checked with clang-format 19 or
# later: the project follows their layout of concepts and requires-clauses,
# which older ones lay out otherwise (Debian 12 has 14), and there the check
# is named as not done.
echo "== format"
format_version=$(clang-format --version 2>/dev/null | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "${format_version:-0}" -ge 19 ]; then
    unformatted=
    sources=$(find src tests bench -name '*.cpp' -o -name '*.h' | grep -v '/corpus/' | sort)
    for source in $sources; do
        clang-format --dry-run -Werror "$source" >/dev/null 2>&1 || unformatted="$unformatted $source"
    done
    if [ -z "$unformatted" ]; then
        note "format: $(printf '%s\n' $sources | wc -l) files laid out as .clang-format says (clang-format $format_version)"
    else
        note "format: FAILED, not laid out as .clang-format says (clang-format -i FILE):$unformatted" failed
    fi
else
    note "NOT TESTED: format: clang-format ${format_version:-is missing, or} lays concepts out otherwise; 19 or later checks it."
fi

installed_in=$(($(date +%s) - started))
jobs=$(nproc 2>/dev/null || echo 2)
# The arm64 build's tests: its unit tests, and the cases of the native
# build's owners' tables that ran its tool (named arm64.*), counted apart.
arm64_passed=0
arm64_failed=0
arm64_ran=
presets="dev asan fuzz win32"
[ -z "$ARM64" ] || presets="arm64 $presets"
for preset in $presets; do
    echo "== $preset (at $(($(date +%s) - started)) s)"
    preset_started=$(date +%s)
    # Here every test is run: none may be left out for a missing tool.
    options=
    case $preset in dev | asan) options=-DCLIPDUMP_REQUIRE_E2E=ON ;; esac
    # (Named empty where it did not build, lest a tree of an earlier run keep it.)
    [ "$preset" != dev ] || options="$options -DCLIPDUMP_ARM64_TOOL=${arm64_ran:+$(pwd)/build-arm64/clipdump}"
    # shellcheck disable=SC2086
    if ! cmake --preset "$preset" $options >/dev/null || ! cmake --build --preset "$preset" -j "$jobs"; then
        note "$preset: DID NOT BUILD" failed
        continue
    fi
    [ "$preset" != win32 ] || EXE_BUILT=yes
    # Where a test skipped for what the machine does not let it make says why.
    CLIPDUMP_NOT_HERE_DIR=$logs/not-here-$preset
    export CLIPDUMP_NOT_HERE_DIR
    mkdir -p "$CLIPDUMP_NOT_HERE_DIR"
    status=0
    ctest --preset "$preset" --output-log "$logs/$preset" || status=$?
    # CTest counts a skipped test as passed; here it is counted apart, and
    # named, as is a test left out of the run (which CTest does not count).
    counts=$(sed -n 's/.* tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' "$logs/$preset" | tail -n 1)
    skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Skipped\|Disabled\))$/\1/p' "$logs/$preset")
    skips=$(grep -c '^[[:space:]]*[0-9]* - .* (Skipped)$' "$logs/$preset" || true)
    # The arm64 tool's cases among the native build's, and those of them that failed.
    tool_cases=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: arm64\.' "$logs/$preset" || true)
    tool_failed=$(sed -n '/^The following tests FAILED:/,$p' "$logs/$preset" | grep -cE '^[[:space:]]*[0-9]+ - arm64\.' || true)
    if [ -n "$counts" ]; then
        # shellcheck disable=SC2086
        set -- $counts
        failures=$(($1 - tool_failed))
        line="$preset: $(($2 - $1 - skips - tool_cases + tool_failed)) passed, $failures failed, $skips skipped ($(($(date +%s) - preset_started)) s, its build included)"
    else
        failures=1
        line="$preset: no test ran"
    fi
    if [ "$preset" = arm64 ]; then
        # Its line comes after the native build's run, which runs its tool
        # too.
        arm64_ran=yes
        if [ -n "$counts" ]; then
            arm64_passed=$(($2 - $1 - skips))
            arm64_failed=$1
            arm64_unit="its build's own tests, $arm64_passed of $2"
        fi
        # A run that failed with no test failing (none found, say) is no pass.
        [ "$status" -eq 0 ] || [ "$arm64_failed" -gt 0 ] || arm64_unit=
        continue
    fi
    arm64_passed=$((arm64_passed + tool_cases - tool_failed))
    arm64_failed=$((arm64_failed + tool_failed))
    [ "$tool_cases" -eq 0 ] || arm64_tables="the owners' tables of X11 and Wayland with its tool, $((tool_cases - tool_failed)) of $tool_cases"
    if [ "$status" -eq 0 ] || { [ "$failures" -eq 0 ] && [ "$tool_failed" -gt 0 ]; }; then
        note "$line"
    else
        note "$line" failed
    fi
    # The skipped tests by the reason each gave, and those that gave none.
    reasons=$(cat "$CLIPDUMP_NOT_HERE_DIR"/* 2>/dev/null | sort | awk -F '\t' '
        $1 != reason { if (NR > 1) print ""; reason = $1; printf "  NOT TESTED: %s: %s", $1, $2; next }
        { printf ", %s", $2 }
        END { if (NR > 0) print "" }')
    [ -z "$reasons" ] || note "$reasons"
    cut -f 2 "$CLIPDUMP_NOT_HERE_DIR"/* 2>/dev/null | sort -u >"$logs/noted" || true
    unexplained=$(printf '%s\n' "$skipped" | sed 's/  *# GetParam() = .*//; /^$/d' | grep -vxF -f "$logs/noted" || true)
    [ -z "$unexplained" ] || note "  NOT TESTED (what they need could not be had here): $(printf '%s' "$unexplained" | tr '\n' ' ' | sed 's/ $//; s/ /, /g')"
    # The fault sweep's own line, among the build's tests.
    case $preset in
    dev) sweep=$CLIPDUMP_FAULTS_DIR/build ;;
    asan) sweep=$CLIPDUMP_FAULTS_DIR/build-asan ;;
    *) sweep= ;;
    esac
    if [ -n "$sweep" ]; then
        if [ -s "$sweep" ]; then note "  $(cat "$sweep")"; else note "  faults: DID NOT RUN" failed; fi
    fi
done
unset CLIPDUMP_NOT_HERE_DIR
if [ -z "$ARM64" ]; then
    note "NOT TESTED: arm64: this release's archive has no cross compiler for it (g++-aarch64-linux-gnu)."
elif [ -n "$arm64_ran" ]; then
    qemu=$(sed -n 's/^CLIPDUMP_QEMU_AARCH64:FILEPATH=//p' build-arm64/CMakeCache.txt)
    qemu_version=$("$qemu" --version 2>/dev/null | sed -n '1s/.* version \([0-9.]*\).*/ \1/p')
    line="arm64: $arm64_passed passed, $arm64_failed failed, through qemu-user$qemu_version (${arm64_unit:-its build's own tests did not run}; ${arm64_tables:-the owners' tables did not run its tool})"
    if [ "$arm64_failed" -eq 0 ] && [ -n "${arm64_unit:-}" ] && [ -n "${arm64_tables:-}" ]; then
        note "$line"
    else
        note "$line" failed
    fi
fi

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

echo "== packages: the .debs and the .zip, checked, and built again to show that they come out the same (at $(($(date +%s) - started)) s)"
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
