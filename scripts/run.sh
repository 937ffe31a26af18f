#!/bin/sh
# Builds clipdump and runs it once on the clipboard of your display. Where no
# display can be reached, it runs it in a private Xvfb whose clipboard holds
# a sample text, so that you can see what it does.
set -eu
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh

ensure_packages cmake g++ make libxcb1-dev libxau-dev libwayland-dev
cmake --preset tool >/dev/null
cmake --build --preset tool >/dev/null
clipdump=build-tool/clipdump

if [ -n "${WAYLAND_DISPLAY:-}${WAYLAND_SOCKET:-}${DISPLAY:-}" ]; then
    status=0
    "$clipdump" 2>/dev/null || status=$?
    [ "$status" -ne 255 ] && exit "$status"
fi

echo "No display to be reached: showing clipdump on a private Xvfb." >&2
ensure_packages xvfb xclip
dir=$(mktemp -d)
trap 'sh tests/e2e/xvfb_fixture.sh stop "$dir"; rm -rf "$dir"' EXIT
sh tests/e2e/xvfb_fixture.sh start "$dir"
DISPLAY=$(cat "$dir/display")
export DISPLAY
printf 'Hello from the clipboard.\nLine two, caf\303\251.\n' | xclip -selection clipboard -i 2>/dev/null
# xclip serves the clipboard from the background; wait until it answers.
tries=0
until xclip -selection clipboard -o >/dev/null 2>&1 || [ "$tries" -ge 50 ]; do
    tries=$((tries + 1))
    sleep 0.1
done
echo "\$ clipdump | od -c"
"$clipdump" | od -c
echo "\$ clipdump; echo \$?"
"$clipdump"
echo "$?"
