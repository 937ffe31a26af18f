#!/bin/sh
# Builds the packages from the build trees that scripts/test.sh made (the
# .deb from build/, the .zip from build-win/), checks what is in them, and
# shows that they are reproducible: each is built a second time from a copy
# of the source, and must come out byte for byte the same. The copy is made
# where the most can differ: on another kind of filesystem (tmpfs where the
# tree is on disk, disk where it is on tmpfs), with no git to ask and the
# first build's time handed down instead, in another folder, with another
# umask, time zone and locale. Leaves both packages, with their SHA256SUMS,
# in build-packages/.
#
# Checked in the .deb: its Depends, which dpkg-shlibdeps read from the
# program, name the C library at this release's version and the display
# libraries, and apt would install it here; lintian finds no error or
# warning; unpacked, it gives a clipdump that runs on this release's
# libraries and a man page that renders cleanly. In the .zip: the exe, its
# README and the license, as Windows text.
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

echo "Building the .deb from build/ and the .zip from build-win/."
cpack --preset deb >/dev/null
cpack --preset zip >/dev/null

deb=$(ls build/clipdump_*.deb)
zip=$(ls build-win/clipdump-*-win32.zip)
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
# Read from the program: the C library at the version it was built
# against, and the display libraries.
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends" | grep -q "libc6 (>= " || fail "$deb: Depends names no version of libc6 ($depends)"
for library in libxcb1 libxau6 libwayland-client0; do
    echo "$depends" | grep -q "$library" || fail "$deb: Depends names no $library ($depends)"
done
# apt would install it on this release: what it depends on is here.
apt-get install --simulate -q "$(pwd)/$deb" >"$work/simulate" 2>&1 ||
    { cat "$work/simulate"; fail "$deb: apt would not install it here"; }
# Errors and warnings fail; information and pedantic notes do not.
findings=$(lintian --fail-on none "$deb" 2>&1 | grep -E '^[EW]: ' || true)
[ -z "$findings" ] || { echo "$findings"; fail "$deb: lintian finds errors or warnings"; }
dpkg-deb -x "$deb" "$work/unpacked"
# With no compositor and no display to reach, clipdump says so on standard error, with 255.
status=0
env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET XDG_RUNTIME_DIR=/nonexistent DISPLAY=:65000 \
    "$work/unpacked/usr/bin/clipdump" 2>"$work/err" || status=$?
[ "$status" -eq 255 ] && [ "$(cat "$work/err")" = "Can't Open Clipboard." ] && [ "$(wc -c <"$work/err")" -eq 22 ] ||
    fail "$deb: its clipdump does not run as it should (status $status)"
warnings=$(gzip -dc "$work/unpacked/usr/share/man/man1/clipdump.1.gz" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || { echo "$warnings"; fail "$deb: the man page renders with warnings"; }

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

echo "Building both again, to show that they come out the same: on $again_fs (the first build is on" \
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
    for build in "dev deb $deb_time" "win32 zip $zip_time"; do
        set -- $build
        SOURCE_DATE_EPOCH=$3 cmake --preset "$1" -DCLIPDUMP_BUILD_TESTS=OFF >/dev/null
        SOURCE_DATE_EPOCH=$3 cmake --build --preset "$1" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
        SOURCE_DATE_EPOCH=$3 cpack --preset "$2" >/dev/null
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

for package in "$deb" "$zip"; do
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
cp "$deb" "$zip" build-packages/
(cd build-packages && sha256sum -- * >SHA256SUMS)
cat build-packages/SHA256SUMS
say "$deb $zip, reproducible (built again on $again_fs, without git), in build-packages/ with SHA256SUMS"
