#!/bin/sh
# Builds the packages from the build trees that scripts/test.sh made (the
# .deb from build/, the .zip from build-win/) and checks what is in them:
# the .deb unpacked gives a clipdump that runs and a man page that renders
# cleanly; the .zip holds the exe.
set -eu
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
ensure_packages groff-base unzip

cpack --preset deb
cpack --preset zip

deb=$(ls build/clipdump_*.deb)
zip=$(ls build-win/clipdump-*-win32.zip)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT

dpkg-deb -f "$deb" Depends | grep -q libxcb1 || { echo "$deb: Depends names no libxcb1" >&2; exit 1; }
dpkg-deb -x "$deb" "$unpacked"
# With no display to reach, clipdump says so on standard error, with 255.
status=0
DISPLAY=:65000 "$unpacked/usr/bin/clipdump" 2>"$unpacked/err" || status=$?
[ "$status" -eq 255 ] && [ "$(cat "$unpacked/err")" = "$(printf "Can't Open Clipboard.\r")" ] ||
    { echo "$deb: its clipdump does not run as it should (status $status)" >&2; exit 1; }
warnings=$(gzip -dc "$unpacked/usr/share/man/man1/clipdump.1.gz" | groff -man -ww -z 2>&1)
[ -z "$warnings" ] || { echo "$deb: the man page renders with warnings: $warnings" >&2; exit 1; }

unzip -l "$zip" | grep -q "/clipdump.exe$" || { echo "$zip: no clipdump.exe" >&2; exit 1; }
echo "packages: $deb $zip"
