#!/bin/sh
# Builds the packages from the build trees that scripts/test.sh made (the
# .deb from build/, the .zip from build-win/, and the arm64 .deb from
# build-arm64/ where that was made), checks what is in them, and
# shows that they are reproducible: each is built a second time from a copy
# of the source, and must come out byte for byte the same. The copy is made
# where the most can differ: on another kind of filesystem (tmpfs where the
# tree is on disk, disk where it is on tmpfs), with no git to ask and the
# first build's time handed down instead, in another folder, with another
# umask, time zone and locale. Leaves both packages, with their SHA256SUMS,
# in build-packages/.
#
# Checked in each .deb: its Depends, which dpkg-shlibdeps read from the
# program (the arm64 one's from the arm64 archive's libraries, installed
# through dpkg's multiarch), name the C library at this release's version
# and the display libraries, and apt would install it here; lintian finds
# no error or warning; unpacked, it gives a clipdump that runs on this
# release's libraries (the arm64 one through qemu-user) and a man page that
# renders cleanly. In the .zip: the exe, its README and the license, as
# Windows text.
#
# Its last line starts with "packages: " and says how it went; where a
# package differs, it names the package and what differs in it.
set -eu
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh

say() { echo "packages: $*"; }
fail() {
    echo "packages: FAILED: $*"
    exit 1
}

echo "Installing what the packages and their checks need, where missing: dpkg-dev, perl, groff, unzip, lintian."
ensure_packages dpkg-dev perl groff-base unzip lintian

# The arm64 .deb where test.sh made its build, with the emulator that runs it.
arm64=
[ ! -e build-arm64/CMakeCache.txt ] || arm64=yes
echo "Building the .deb from build/${arm64:+, the arm64 .deb from build-arm64/} and the .zip from build-win/."
cpack --preset deb >/dev/null
cpack --preset zip >/dev/null
[ -z "$arm64" ] || cpack --preset deb-arm64 >/dev/null

deb=$(ls build/clipdump_*.deb)
zip=$(ls build-win/clipdump-*-win32.zip)
debs=$deb
if [ -n "$arm64" ]; then
    arm64_deb=$(ls build-arm64/clipdump_*_arm64.deb)
    debs="$deb $arm64_deb"
    qemu=$(sed -n 's/^CLIPDUMP_QEMU_AARCH64:FILEPATH=//p' build-arm64/CMakeCache.txt)
fi
work=$(mktemp -d)
mounted=
outside=
cleanup() {
    [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || true
    [ -z "$outside" ] || rm -rf "$outside"
    rm -rf "$work"
}
trap cleanup EXIT

echo "Checking what they hold (its dependencies here, lintian, the program, the man page, the .zip's files)."
# check_deb DEB [EMULATOR]: what a .deb must hold, its program run
# through EMULATOR where one is given.
check_deb() {
    checked=$1
    emulator=${2:-}
    # Read from the program: the C library at the version it was built
    # against, and the display libraries.
    depends=$(dpkg-deb -f "$checked" Depends)
    echo "$depends" | grep -q "libc6 (>= " || fail "$checked: Depends names no version of libc6 ($depends)"
    for library in libxcb1 libxau6 libwayland-client0; do
        echo "$depends" | grep -q "$library" || fail "$checked: Depends names no $library ($depends)"
    done
    # apt would install it on this release: what it depends on is here.
    apt-get install --simulate -q "$(pwd)/$checked" >"$work/simulate" 2>&1 ||
        { cat "$work/simulate"; fail "$checked: apt would not install it here"; }
    # Errors and warnings fail; information and pedantic notes do not.
    findings=$(lintian --fail-on none "$checked" 2>&1 | grep -E '^[EW]: ' || true)
    [ -z "$findings" ] || { echo "$findings"; fail "$checked: lintian finds errors or warnings"; }
    rm -rf "$work/unpacked"
    dpkg-deb -x "$checked" "$work/unpacked"
    # With no compositor and no display to reach, clipdump says so on standard error, with 255.
    status=0
    env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET XDG_RUNTIME_DIR=/nonexistent DISPLAY=:65000 \
        $emulator "$work/unpacked/usr/bin/clipdump" 2>"$work/err" || status=$?
    [ "$status" -eq 255 ] && [ "$(cat "$work/err")" = "Can't Open Clipboard." ] && [ "$(wc -c <"$work/err")" -eq 22 ] ||
        fail "$checked: its clipdump does not run as it should (status $status)"
    warnings=$(gzip -dc "$work/unpacked/usr/share/man/man1/clipdump.1.gz" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || { echo "$warnings"; fail "$checked: the man page renders with warnings"; }
    echo "$checked: Depends: $depends; $(wc -c <"$checked") bytes"
}
check_deb "$deb"
[ -z "$arm64" ] || check_deb "$arm64_deb" "$qemu"

for file in clipdump.exe README.txt LICENSE.txt; do
    unzip -l "$zip" | grep -q "/$file$" || fail "$zip: no $file"
done
unzip -p "$zip" "*/LICENSE.txt" | grep -q "$(printf 'MIT License\r$')" || fail "$zip: LICENSE.txt is not the MIT license in CR LF"

# Where the second build goes: on the other kind of filesystem.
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
package_time() { sed -n 's/^set(CPACK_SOURCE_DATE_EPOCH "\([0-9]*\)")$/\1/p' "$1/CPackConfig.cmake"; }
deb_time=$(package_time build)
zip_time=$(package_time build-win)
[ -n "$deb_time" ] && [ -n "$zip_time" ] || fail "build/ or build-win/ names no package time in its CPackConfig.cmake"
builds="dev:deb:$deb_time win32:zip:$zip_time"
if [ -n "$arm64" ]; then
    arm64_time=$(package_time build-arm64)
    [ -n "$arm64_time" ] || fail "build-arm64/ names no package time in its CPackConfig.cmake"
    builds="$builds arm64:deb-arm64:$arm64_time"
fi

echo "Building them again, to show that they come out the same: on $again_fs (the first build is on" \
    "$first_fs), without git, with umask 077, another time zone and locale (about a minute)."
again="$again_root/clipdump-source"
mkdir -p "$again"
if git rev-parse --git-dir >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard | tar -c -f - --null -T - | tar -x -f - -C "$again"
else
    tar -c -f - --exclude='./build*' --exclude=./.git . | tar -x -f - -C "$again"
fi
(
    cd "$again"
    umask 077
    export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
    # No git above the copy either.
    export GIT_CEILING_DIRECTORIES="$again_root"
    for build in $builds; do
        # shellcheck disable=SC2046
        set -- $(echo "$build" | tr : ' ')
        preset=$1 package=$2 time=$3
        SOURCE_DATE_EPOCH=$time cmake --preset "$preset" -DCLIPDUMP_BUILD_TESTS=OFF >/dev/null
        SOURCE_DATE_EPOCH=$time cmake --build --preset "$preset" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
        SOURCE_DATE_EPOCH=$time cpack --preset "$package" >/dev/null
    done
) >"$work/again.log" 2>&1 || { cat "$work/again.log"; fail "the second build failed"; }

# describe KIND PACKAGE FOLDER: writes into FOLDER what can be told apart
# in a package, one file per aspect, with tools installed anyway.
describe() {
    mkdir -p "$3"
    case $1 in
    deb)
        (cd "$3" && ar x "$2")
        ar tv "$2" >"$3/members"
        dpkg-deb -f "$2" >"$3/control fields"
        dpkg-deb -c "$2" >"$3/file list"
        ;;
    zip)
        unzip -Z -l -T "$2" | grep -v '^Archive:' >"$3/listing"
        unzip -Z -v "$2" | grep -v -e '^Archive:' -e 'offset of' >"$3/entry headers"
        ;;
    esac
}

for package in $debs "$zip"; do
    cmp -s "$package" "$again/$package" && continue
    kind=${package##*.}
    describe "$kind" "$(pwd)/$package" "$work/first"
    describe "$kind" "$again/$package" "$work/second"
    differs=
    for aspect in "members" "control fields" "file list" debian-binary control.tar.gz data.tar.gz \
        listing "entry headers"; do
        [ -e "$work/first/$aspect" ] || continue
        cmp -s "$work/first/$aspect" "$work/second/$aspect" && continue
        case $aspect in
        *.gz | debian-binary) echo "== its member $aspect: $(cmp "$work/first/$aspect" "$work/second/$aspect" || true)" ;;
        *) echo "== its $aspect, first build (-) and second (+):"
            diff -u "$work/first/$aspect" "$work/second/$aspect" | tail -n +3 || true ;;
        esac
        where=$aspect
        [ "$aspect" != "control fields" ] ||
            where="$aspect ($(diff "$work/first/$aspect" "$work/second/$aspect" | sed -n 's/^[<>] \([A-Za-z-]*\):.*/\1/p' | sort -u | paste -sd, -))"
        differs="${differs:+$differs, }$where"
    done
    if command -v diffoscope >/dev/null; then
        diffoscope "$package" "$again/$package" || true
    fi
    fail "$package differs from its second build in: ${differs:-its bytes, though its listing agrees ($(cmp "$package" "$again/$package" || true))}"
done

rm -rf build-packages
mkdir build-packages
# shellcheck disable=SC2086
cp $debs "$zip" build-packages/
(cd build-packages && sha256sum -- * >SHA256SUMS)
cat build-packages/SHA256SUMS
say "$(echo $debs) $zip, reproducible (built again on $again_fs, without git), in build-packages/ with SHA256SUMS"
