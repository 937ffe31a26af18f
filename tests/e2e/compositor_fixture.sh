#!/bin/sh
# Starts and stops a headless Wayland compositor that the Wayland end-to-end
# tests run against:
#   compositor_fixture.sh start|stop DIR [COMPOSITOR [BINARY]]
# COMPOSITOR is sway (the default: it offers wlr data-control), sway-xwayland
# (sway with its X11 bridge, whose DISPLAY goes to DIR/display, and its IPC
# socket to DIR/swaysock), labwc (on wlroots' headless backend, as sway;
# Raspberry Pi OS's desktop), weston (it offers no data-control), or
# test-MANAGERS: the tests' own compositor at BINARY, offering MANAGERS
# (ext, wlr, both or neither). Start writes, once the compositor takes
# connections, DIR/runtime_dir (for XDG_RUNTIME_DIR, a new folder under
# /tmp) and DIR/wayland_display.
#
# sway will not run as root, so as root both run as the unprivileged user
# nobody, in a runtime folder of theirs; clients running as root still
# connect to the socket.
set -eu
. "$(dirname "$0")/server_fixture.sh"
dir=$2
compositor=${3:-sway}
case $1 in
start)
    mkdir -p "$dir"
    rm -f "$dir/wayland_display" "$dir/display" "$dir/swaysock"
    # Under /tmp, which every user can reach, whatever the build tree's
    # folders allow.
    runtime=$(mktemp -d /tmp/clipdump-wayland.XXXXXX)
    echo "$runtime" >"$dir/runtime_dir"
    as_user=
    if [ "$(id -u)" -eq 0 ]; then
        chown 65534:65534 "$runtime"
        as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
    fi
    case $compositor in
    sway | sway-xwayland)
        if [ "$compositor" = sway ]; then
            printf 'xwayland disable\n' >"$runtime/sway.config"
        else
            printf 'xwayland enable\nexec sh -c "echo \\$SWAYSOCK >%s/swaysock; echo \\$DISPLAY >%s/display"\n' \
                "$runtime" "$runtime" >"$runtime/sway.config"
        fi
        # shellcheck disable=SC2086
        env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_RENDERER=pixman \
            WLR_LIBINPUT_NO_DEVICES=1 $as_user sway -c "$runtime/sway.config" >"$dir/compositor.log" 2>&1 &
        ;;
    labwc)
        # A configuration folder of its own, empty: labwc's defaults, and
        # nothing of any user's.
        mkdir "$runtime/labwc"
        [ -z "$as_user" ] || chown 65534:65534 "$runtime/labwc"
        # shellcheck disable=SC2086
        env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_RENDERER=pixman \
            WLR_LIBINPUT_NO_DEVICES=1 $as_user labwc -C "$runtime/labwc" >"$dir/compositor.log" 2>&1 &
        ;;
    weston)
        # shellcheck disable=SC2086
        env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" $as_user \
            weston --backend=headless-backend.so --socket=wayland-1 >"$dir/compositor.log" 2>&1 &
        ;;
    test-*)
        # shellcheck disable=SC2086
        env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" $as_user \
            "$4" "${compositor#test-}" >"$dir/compositor.log" 2>&1 &
        ;;
    esac
    echo $! >"$dir/compositor.pid"
    # shellcheck disable=SC2016
    await_server "$compositor" "$dir/compositor.pid" "$dir/compositor.log" \
        'socket=$(ls "$runtime" 2>/dev/null | grep -E "^wayland-[0-9]+\$" | head -n 1) && [ -S "$runtime/$socket" ]'
    if [ "$compositor" = sway-xwayland ]; then
        tries=0
        until [ -s "$runtime/display" ] || [ "$tries" -gt 300 ]; do
            tries=$((tries + 1))
            sleep 0.1
        done
        cp "$runtime/display" "$dir/display" 2>/dev/null || true
        cp "$runtime/swaysock" "$dir/swaysock" 2>/dev/null || true
    fi
    echo "$socket" >"$dir/wayland_display"
    ;;
stop)
    stop_server "$dir/compositor.pid"
    rm -f "$dir/wayland_display"
    if [ -f "$dir/runtime_dir" ]; then
        rm -rf "$(cat "$dir/runtime_dir")"
        rm -f "$dir/runtime_dir"
    fi
    ;;
*)
    echo "usage: $0 start|stop DIR [sway|sway-xwayland|labwc|weston|test-MANAGERS BINARY]" >&2
    exit 2
    ;;
esac
