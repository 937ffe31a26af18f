#!/bin/sh
# Builds the packages from the build trees that scripts/test.sh made (the
# .deb from build/, the .zip from build-win/), checks what is in them, and
# shows that they are reproducible: each is built a second time from a copy
# of the source in another folder, with another umask, time zone and locale,
# and must come out byte for byte the same. Leaves both, with their
# SHA256SUMS, in build-packages/.
#
# Checked in the .deb: lintian finds no error or warning; unpacked, it gives
# a clipdump that runs and a man page that renders cleanly. In the .zip: the
# exe, its README and the license, as Windows text.
set -eu
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages groff-base unzip lintian

# Every time stamp in the packages is the last commit's, unless the caller
# names another; set here for the second build too, whose copy of the tree
# has no git to ask.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
fi

cpack --preset deb >/dev/null
cpack --preset zip >/dev/null

deb=$(ls build/clipdump_*.deb)
zip=$(ls build-win/clipdump-*-win32.zip)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for library in libxcb1 libwayland-client0; do
    dpkg-deb -f "$deb" Depends | grep -q "$library" || { echo "$deb: Depends names no $library" >&2; exit 1; }
done
# Errors and warnings fail; information and pedantic notes do not.
findings=$(lintian --fail-on none "$deb" 2>&1 | grep -E '^[EW]: ' || true)
[ -z "$findings" ] || { echo "$deb: lintian: $findings" >&2; exit 1; }
dpkg-deb -x "$deb" "$work/unpacked"
# With no compositor and no display to reach, clipdump says so on standard error, with 255.
status=0
env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET XDG_RUNTIME_DIR=/nonexistent DISPLAY=:65000 \
    "$work/unpacked/usr/bin/clipdump" 2>"$work/err" || status=$?
[ "$status" -eq 255 ] && [ "$(cat "$work/err")" = "$(printf "Can't Open Clipboard.\r")" ] ||
    { echo "$deb: its clipdump does not run as it should (status $status)" >&2; exit 1; }
warnings=$(gzip -dc "$work/unpacked/usr/share/man/man1/clipdump.1.gz" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || { echo "$deb: the man page renders with warnings: $warnings" >&2; exit 1; }

for file in clipdump.exe README.txt LICENSE.txt; do
    unzip -l "$zip" | grep -q "/$file$" || { echo "$zip: no $file" >&2; exit 1; }
done
unzip -p "$zip" "*/LICENSE.txt" | grep -q "$(printf 'MIT License\r$')" || { echo "$zip: LICENSE.txt is not the MIT license in CR LF" >&2; exit 1; }

# The second build: the same source, copied to another folder (tracked
# and new files, where git knows the tree), built and packaged by another umask,
# time zone and locale.
again="$work/again/clipdump-source"
mkdir -p "$again"
if git rev-parse --git-dir >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard | tar -c -f - --null -T - | tar -x -f - -C "$again"
else
    tar -c -f - --exclude='./build*' . | tar -x -f - -C "$again"
fi
(
    cd "$again"
    umask 077
    export TZ=Pacific/Kiritimati LC_ALL=C.UTF-8
    for preset in dev:deb win32:zip; do
        cmake --preset "${preset%:*}" -DCLIPDUMP_BUILD_TESTS=OFF >/dev/null
        cmake --build --preset "${preset%:*}" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
        cpack --preset "${preset#*:}" >/dev/null
    done
) >"$work/again.log" 2>&1 || { cat "$work/again.log" >&2; echo "packages: the second build failed" >&2; exit 1; }
for package in "$deb" "$zip"; do
    if ! cmp "$package" "$again/$package"; then
        echo "$package is not reproducible: built again in another folder, it differs." >&2
        if command -v diffoscope >/dev/null; then
            diffoscope "$package" "$again/$package" >&2 || true
        else
            echo "(diffoscope, from Debian's package of that name, shows where.)" >&2
        fi
        exit 1
    fi
done

rm -rf build-packages
mkdir build-packages
cp "$deb" "$zip" build-packages/
(cd build-packages && sha256sum -- * >SHA256SUMS)
cat build-packages/SHA256SUMS
echo "packages: $deb $zip, reproducible, in build-packages/ with SHA256SUMS"
