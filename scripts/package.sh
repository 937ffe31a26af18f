#!/bin/sh
# Builds the packages from the build trees that scripts/test.sh made (the
# .deb from build/, the .zip from build-win/) and checks what is in them:
# lintian finds no error or warning in the .deb, which unpacked gives a
# clipdump that runs and a man page that renders cleanly; the .zip holds the
# exe, its README and the license, as Windows text.
set -eu
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages groff-base unzip lintian

cpack --preset deb
cpack --preset zip

deb=$(ls build/clipdump_*.deb)
zip=$(ls build-win/clipdump-*-win32.zip)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT

for library in libxcb1 libwayland-client0; do
    dpkg-deb -f "$deb" Depends | grep -q "$library" || { echo "$deb: Depends names no $library" >&2; exit 1; }
done
# Errors and warnings fail; information and pedantic notes do not.
findings=$(lintian --fail-on none "$deb" 2>&1 | grep -E '^[EW]: ' || true)
[ -z "$findings" ] || { echo "$deb: lintian: $findings" >&2; exit 1; }
dpkg-deb -x "$deb" "$unpacked"
# With no compositor and no display to reach, clipdump says so on standard error, with 255.
status=0
env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET XDG_RUNTIME_DIR=/nonexistent DISPLAY=:65000 \
    "$unpacked/usr/bin/clipdump" 2>"$unpacked/err" || status=$?
[ "$status" -eq 255 ] && [ "$(cat "$unpacked/err")" = "$(printf "Can't Open Clipboard.\r")" ] ||
    { echo "$deb: its clipdump does not run as it should (status $status)" >&2; exit 1; }
warnings=$(gzip -dc "$unpacked/usr/share/man/man1/clipdump.1.gz" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || { echo "$deb: the man page renders with warnings: $warnings" >&2; exit 1; }

for file in clipdump.exe README.txt LICENSE.txt; do
    unzip -l "$zip" | grep -q "/$file$" || { echo "$zip: no $file" >&2; exit 1; }
done
unzip -p "$zip" "*/LICENSE.txt" | grep -q "$(printf 'MIT License\r$')" || { echo "$zip: LICENSE.txt is not the MIT license in CR LF" >&2; exit 1; }
echo "packages: $deb $zip"
