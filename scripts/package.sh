#!/bin/sh
# Builds the packages and checks them: Debian's the Debian way, from
# debian/, with dpkg-buildpackage (the source package, the amd64 .deb and
# its -dbgsym, with the unit tests run by dh_auto_test; and where
# scripts/test.sh made an arm64 build, the arm64 .deb, cross-built), and the
# Windows .zip with CPack from build-win/. Leaves them, with SHA256SUMS, in
# build-packages/.
#
# Checked in each .deb: its Depends, which dh_shlibdeps read from the
# program (the arm64 one's from the arm64 archive's libraries, installed
# through dpkg's multiarch), name the C library at this release's version
# and the display libraries, and apt would install it here; unpacked, it
# gives a clipdump that runs on this release's libraries (the arm64 one
# through qemu-user) and a man page that renders cleanly. lintian finds no
# error or warning in each .changes (the source and its binaries). In the
# .zip: the exe, its README and the license, as Windows text.
#
# Reproducible: reprotest builds each .deb twice, varying the build path,
# the time, the time zone, the locale, the umask, the environment, the home
# folder, the path and the number of processors, and they must come out
# the same; then each is built once more as another user (reprotest's own
# way, through sudo, no longer works with Debian's sudo), and must be the
# first. The .zip is built a second time from a copy of the source, on the
# other kind of filesystem, without git, with another umask, time zone and
# locale, and must come out byte for byte the same.
#
# Its last line starts with "packages: " and says how it went; where a
# package differs, it names it.
set -eu
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh

say() { echo "packages: $*"; }
fail() {
    echo "packages: FAILED: $*"
    exit 1
}

arm64=
[ ! -e build-arm64/CMakeCache.txt ] || arm64=yes
echo "Installing what the packages and their checks need, where missing: debhelper, lintian, reprotest," \
    "strip-nondeterminism, groff, unzip${arm64:+, the arm64 cross toolchain}."
ensure_packages build-essential dpkg-dev debhelper lintian reprotest faketime locales-all strip-nondeterminism groff-base unzip
[ -z "$arm64" ] || ensure_packages crossbuild-essential-arm64

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
work=$(mktemp -d)
mounted=
outside=
cleanup() {
    [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || true
    [ -z "$outside" ] || rm -rf "$outside"
    rm -rf "$work"
}
trap cleanup EXIT
# Every build and check may be read by another user's build (below).
chmod 755 "$work"

# copy_source FOLDER: the source, without .git and the build trees, into
# FOLDER/clipdump-VERSION, as a packager unpacks it.
copy_source() {
    mkdir -p "$1/clipdump-$version"
    if git rev-parse --git-dir >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard | tar -c -f - --null -T - | tar -x -f - -C "$1/clipdump-$version"
    else
        tar -c -f - --exclude='./build*' --exclude=./.git . | tar -x -f - -C "$1/clipdump-$version"
    fi
}

# The amd64 build is the full one, source and binaries, with the unit tests;
# the arm64 one is cross-built, without them (qemu-user runs them in
# test.sh's arm64 build).
echo "Building the source package and the amd64 .deb${arm64:+, and the arm64 .deb (cross-built)}, with dpkg-buildpackage."
copy_source "$work/amd64"
(cd "$work/amd64/clipdump-$version" && dpkg-buildpackage -us -uc) >"$work/amd64.log" 2>&1 ||
    { tail -n 40 "$work/amd64.log"; fail "dpkg-buildpackage did not build the amd64 .deb"; }
deb=$work/amd64/clipdump_${version}_amd64.deb
changes=$work/amd64/clipdump_${version}_amd64.changes
debs=$deb
all_changes=$changes
if [ -n "$arm64" ]; then
    copy_source "$work/arm64"
    (cd "$work/arm64/clipdump-$version" && dpkg-buildpackage -aarm64 -Pcross,nocheck -us -uc -b) >"$work/arm64.log" 2>&1 ||
        { tail -n 40 "$work/arm64.log"; fail "dpkg-buildpackage did not build the arm64 .deb"; }
    arm64_deb=$work/arm64/clipdump_${version}_arm64.deb
    debs="$deb $arm64_deb"
    all_changes="$changes $work/arm64/clipdump_${version}_arm64.changes"
    qemu=$(sed -n 's/^CLIPDUMP_QEMU_AARCH64:FILEPATH=//p' build-arm64/CMakeCache.txt)
fi
grep -q "tests passed, 0 tests failed" "$work/amd64.log" || fail "dh_auto_test ran no unit test, or one failed"

echo "Checking what they hold (its dependencies here, lintian, the program, the man page, the .zip's files)."
# check_deb DEB [EMULATOR]: what a .deb must hold, its program run
# through EMULATOR where one is given.
check_deb() {
    checked=$1
    emulator=${2:-}
    name=$(basename "$checked")
    # Read from the program: the C library at the version it was built
    # against, and the display libraries.
    depends=$(dpkg-deb -f "$checked" Depends)
    echo "$depends" | grep -q "libc6 (>= " || fail "$name: Depends names no version of libc6 ($depends)"
    for library in libxcb1 libxau6 libwayland-client0; do
        echo "$depends" | grep -q "$library" || fail "$name: Depends names no $library ($depends)"
    done
    # apt would install it on this release: what it depends on is here.
    apt-get install --simulate -q "$checked" >"$work/simulate" 2>&1 ||
        { cat "$work/simulate"; fail "$name: apt would not install it here"; }
    rm -rf "$work/unpacked"
    dpkg-deb -x "$checked" "$work/unpacked"
    # With no compositor and no display to reach, clipdump says so on standard error, with 255.
    status=0
    env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET XDG_RUNTIME_DIR=/nonexistent DISPLAY=:65000 \
        $emulator "$work/unpacked/usr/bin/clipdump" 2>"$work/err" || status=$?
    [ "$status" -eq 255 ] && [ "$(cat "$work/err")" = "Can't Open Clipboard." ] && [ "$(wc -c <"$work/err")" -eq 22 ] ||
        fail "$name: its clipdump does not run as it should (status $status)"
    warnings=$(gzip -dc "$work/unpacked/usr/share/man/man1/clipdump.1.gz" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || { echo "$warnings"; fail "$name: the man page renders with warnings"; }
    echo "$name: Depends: $depends; $(wc -c <"$checked") bytes"
}
check_deb "$deb"
[ -z "$arm64" ] || check_deb "$arm64_deb" "$qemu"
# Errors and warnings fail; information and pedantic notes do not.
for checked in $all_changes; do
    findings=$(lintian --fail-on none "$checked" 2>&1 | grep -E '^[EW]: ' || true)
    [ -z "$findings" ] || { echo "$findings"; fail "$(basename "$checked"): lintian finds errors or warnings"; }
done

echo "Building the .zip from build-win/."
cpack --preset zip >/dev/null
zip=$(ls build-win/clipdump-*-win32.zip)
for file in clipdump.exe README.txt LICENSE.txt; do
    unzip -l "$zip" | grep -q "/$file$" || fail "$zip: no $file"
done
unzip -p "$zip" "*/LICENSE.txt" | grep -q "$(printf 'MIT License\r$')" || fail "$zip: LICENSE.txt is not the MIT license in CR LF"

echo "Building each .deb again with reprotest: another build path, time, time zone, locale, umask, environment," \
    "home, path and number of processors (about a minute)."
# reprotest ARCH BUILD-OPTIONS
reprotest_deb() {
    copy_source "$work/reprotest-$1"
    (cd "$work/reprotest-$1/clipdump-$version" &&
        reprotest --variations=-all,+build_path,+time,+timezone,+locales,+umask,+environment,+home,+exec_path,+num_cpus \
            -c "DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage --no-sign -b $2" . '../*.deb' -- null) \
        >"$work/reprotest-$1.log" 2>&1 ||
        { grep -v '^ ' "$work/reprotest-$1.log" | tail -n 40; fail "the $1 .deb is not reproducible (reprotest)"; }
}
reprotest_deb amd64 ""
[ -z "$arm64" ] || reprotest_deb arm64 "-aarm64 -Pcross,nocheck"

echo "Building each .deb once more as another user (nobody), which must give the first."
# again_as_nobody ARCH BUILD-OPTIONS FIRST-DEB
again_as_nobody() {
    copy_source "$work/user-$1"
    chown -R 65534:65534 "$work/user-$1"
    (cd "$work/user-$1/clipdump-$version" &&
        setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/user-$1" \
            DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage --no-sign -b $2) >"$work/user-$1.log" 2>&1 ||
        { tail -n 40 "$work/user-$1.log"; fail "the $1 .deb did not build as another user"; }
    cmp -s "$3" "$work/user-$1/$(basename "$3")" ||
        fail "$(basename "$3") built as another user differs from the first build"
}
again_as_nobody amd64 "" "$deb"
[ -z "$arm64" ] || again_as_nobody arm64 "-aarm64 -Pcross,nocheck" "$arm64_deb"

# Where the .zip's second build goes: on the other kind of filesystem.
filesystem() { stat -f -c %T "$1"; }
first_fs=$(filesystem .)
if [ "$first_fs" = tmpfs ]; then
    for base in /var/tmp "${HOME:-/root}" .; do
        [ "$(filesystem "$base")" != tmpfs ] && break
    done
    again_root=$(mktemp -d "$(cd "$base" && pwd)/clipdump-again.XXXXXX")
    outside=$again_root
else
    again_root="$work/again"
    mkdir -p "$again_root"
    if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o size=4g,mode=0700 clipdump-again "$again_root" 2>/dev/null; then
        mounted=$again_root
    elif [ "$(filesystem /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
        again_root=$(mktemp -d /dev/shm/clipdump-again.XXXXXX)
        outside=$again_root
    fi
fi
again_fs=$(filesystem "$again_root")
# The first build's time, handed down: the copy has no git to ask.
zip_time=$(sed -n 's/^set(CPACK_SOURCE_DATE_EPOCH "\([0-9]*\)")$/\1/p' build-win/CPackConfig.cmake)
[ -n "$zip_time" ] || fail "build-win/ names no package time in its CPackConfig.cmake"
echo "Building the .zip again: on $again_fs (the first build is on $first_fs), without git, with umask 077," \
    "another time zone and locale."
copy_source "$again_root"
again="$again_root/clipdump-$version"
(
    cd "$again"
    umask 077
    export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
    # No git above the copy either.
    export GIT_CEILING_DIRECTORIES="$again_root"
    SOURCE_DATE_EPOCH=$zip_time cmake --preset win32 -DCLIPDUMP_BUILD_TESTS=OFF >/dev/null
    SOURCE_DATE_EPOCH=$zip_time cmake --build --preset win32 -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
    SOURCE_DATE_EPOCH=$zip_time cpack --preset zip >/dev/null
) >"$work/again.log" 2>&1 || { cat "$work/again.log"; fail "the .zip's second build failed"; }
if ! cmp -s "$zip" "$again/$zip"; then
    unzip -Z -v "$zip" | grep -v -e '^Archive:' >"$work/first-zip"
    unzip -Z -v "$again/$zip" | grep -v -e '^Archive:' >"$work/second-zip"
    diff -u "$work/first-zip" "$work/second-zip" | tail -n +3 || true
    fail "$zip differs from its second build"
fi

rm -rf build-packages
mkdir build-packages
# shellcheck disable=SC2086
cp $debs "$work"/amd64/clipdump-dbgsym_*.deb \
    "$zip" build-packages/
[ -z "$arm64" ] || cp "$work"/arm64/clipdump-dbgsym_*.deb build-packages/
(cd build-packages && sha256sum -- * >SHA256SUMS)
cat build-packages/SHA256SUMS
say "$(cd build-packages && ls -- *.deb *.zip | tr '\n' ' ')reproducible (reprotest: build path, time, time zone, locale, umask, environment, home, path, processors; another user; the .zip built again on $again_fs, without git), lintian: clean, in build-packages/ with SHA256SUMS"
