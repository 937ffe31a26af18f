#!/bin/sh
# Starts and stops the compositor of a desktop that people use, headless,
# for the end-to-end tests:
#   desktop_fixture.sh start|stop DIR kwin|mutter|mutter-on-demand [SHIM]
# kwin is KDE Plasma's KWin, with XWayland; mutter is GNOME's, which starts
# its XWayland at once; mutter-on-demand starts it, as under gnome-session,
# only when an X11 client first connects: mutter does so inside a systemd
# user unit, which SHIM, a library preloaded into mutter, tells it it is.
#
# Each runs in a D-Bus session of its own, with a runtime folder, a home
# and a configuration of its own in a new folder under /tmp; as root, as
# the unprivileged user nobody (sway's rule, kept for all). Mutter's
# headless seat has no keyboard, and mutter honours a selection only from
# a client with keyboard focus: its seat is given one through mutter's own
# remote desktop API (mutter_keyboard.py), for as long as it runs.
#
# Start writes, once the compositor takes connections: DIR/runtime_dir,
# DIR/wayland_display, DIR/display (its XWayland's), DIR/xauthority (where
# it gives its programs one) and DIR/version ("KWin 5.27.5"). Where the
# compositor is not installed or cannot start here, start writes why to
# DIR/unavailable instead, and succeeds: the tests are skipped and say
# why, or, in a build that requires every end-to-end tool, fail.
set -eu
. "$(dirname "$0")/server_fixture.sh"
here=$(cd "$(dirname "$0")" && pwd)
dir=$2

unavailable() {
    echo "$*" >"$dir/unavailable"
    echo "not started: $*" >&2
    exit 0
}

case $1 in
start)
    desktop=$3
    mkdir -p "$dir"
    rm -f "$dir/unavailable" "$dir/wayland_display" "$dir/display" "$dir/xauthority" "$dir/version"
    case $desktop in
    kwin) program=kwin_wayland ;;
    mutter | mutter-on-demand) program=mutter ;;
    *) echo "usage: $0 start DIR kwin|mutter|mutter-on-demand [SHIM]" >&2; exit 2 ;;
    esac
    command -v "$program" >/dev/null || unavailable "$program is not installed"
    base=$(mktemp -d /tmp/clipdump-desktop.XXXXXX)
    echo "$base" >"$dir/base"
    runtime=$base/runtime
    mkdir -p "$runtime" "$base/home/.config" "$base/bin"
    chmod 0700 "$runtime"
    chmod 0755 "$base"
    # What runs as nobody must be where nobody can read it: not in a build
    # tree under root's home.
    cp "$here/mutter_keyboard.py" "$base/bin/"
    # Debian's kwin_wayland carries a file capability, which exec refuses
    # where the capability is outside the bounding set (in some
    # containers): a plain copy carries none.
    binary=$(command -v "$program")
    if [ "$program" = kwin_wayland ]; then
        cp "$binary" "$base/bin/kwin_wayland"
        binary=$base/bin/kwin_wayland
    fi
    preload=
    if [ "$desktop" = mutter-on-demand ]; then
        cp "$4" "$base/bin/"
        preload=$base/bin/$(basename "$4")
    fi
    # Run in the D-Bus session: note the bus and this shell's process, which
    # becomes the compositor.
    cat >"$base/bin/session.sh" <<EOF
echo "\$DBUS_SESSION_BUS_ADDRESS" >"$runtime/bus"
echo \$\$ >"$base/compositor.pid"
exec "\$@"
EOF
    chmod -R a+rX "$base/bin"
    as_user=
    if [ "$(id -u)" -eq 0 ]; then
        chown -R 65534:65534 "$base"
        as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
        # XWayland's socket folder, as a desktop's login makes it: mutter
        # will not start where nobody can write there, as on a fresh
        # machine where no X server has run yet.
        [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
    fi
    case $program in
    kwin_wayland)
        "$binary" --version 2>/dev/null | sed -n 's/^kwin \(.*\)/KWin \1/p' >"$dir/version"
        set -- "$binary" --virtual --xwayland --width 1024 --height 768 --socket wayland-clipdump \
            --no-lockscreen "sh -c 'echo \$XAUTHORITY >$runtime/xauthority; echo \$DISPLAY >$runtime/display'"
        ;;
    mutter)
        "$binary" --version 2>/dev/null | sed -n 's/^mutter \(.*\)/mutter \1/p' >"$dir/version"
        set -- env ${preload:+LD_PRELOAD=$preload} "$binary" --headless --wayland --virtual-monitor 1024x768 \
            --wayland-display wayland-clipdump
        ;;
    esac
    # shellcheck disable=SC2086
    env -i PATH=/usr/bin:/bin HOME="$base/home" XDG_CONFIG_HOME="$base/home/.config" XDG_RUNTIME_DIR="$runtime" \
        $as_user dbus-run-session -- sh "$base/bin/session.sh" "$@" >"$dir/compositor.log" 2>&1 &
    echo $! >"$dir/session.pid"
    # A compositor that cannot start here ends at once; one that starts
    # makes its socket, and XWayland's display is known a moment later.
    tries=0
    until [ -S "$runtime/wayland-clipdump" ] && [ -s "$runtime/bus" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 300 ] || ! kill -0 "$(cat "$dir/session.pid")" 2>/dev/null; then
            sh "$0" stop "$dir"
            unavailable "$program did not start: $(grep -v '^$' "$dir/compositor.log" | tail -n 1)"
        fi
        sleep 0.1
    done
    echo "$runtime" >"$dir/runtime_dir"
    if [ "$program" = mutter ]; then
        # shellcheck disable=SC2016
        await_server mutter "$dir/session.pid" "$dir/compositor.log" \
            'grep -q "Using public X11 display" "$dir/compositor.log" && ls "$runtime"/.mutter-Xwaylandauth.* >/dev/null 2>&1'
        sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$dir/compositor.log" | head -n 1 >"$runtime/display"
        ls "$runtime"/.mutter-Xwaylandauth.* | head -n 1 >"$dir/xauthority"
        # shellcheck disable=SC2086
        env -i PATH=/usr/bin:/bin DBUS_SESSION_BUS_ADDRESS="$(cat "$runtime/bus")" $as_user \
            python3 "$base/bin/mutter_keyboard.py" >"$dir/keyboard.log" 2>&1 &
        echo $! >"$dir/keyboard.pid"
        await_server "mutter's keyboard" "$dir/keyboard.pid" "$dir/keyboard.log" 'grep -q "^ready$" "$dir/keyboard.log" 2>/dev/null'
    fi
    await_server "$program's XWayland" "$dir/session.pid" "$dir/compositor.log" '[ -s "$runtime/display" ]'
    cp "$runtime/display" "$dir/display"
    # What KWin gives the programs of its session, as it gives XWayland.
    if [ "$program" = kwin_wayland ] && [ -s "$runtime/xauthority" ]; then
        cp "$runtime/xauthority" "$dir/xauthority"
    fi
    echo wayland-clipdump >"$dir/wayland_display"
    ;;
stop)
    stop_server "$dir/keyboard.pid"
    if [ -f "$dir/base" ]; then
        base=$(cat "$dir/base")
        stop_server "$base/compositor.pid"
        stop_server "$dir/session.pid"
        # XWayland and whatever else still names the folder.
        pkill -f "$base" 2>/dev/null || true
        rm -rf "$base"
        rm -f "$dir/base"
    fi
    rm -f "$dir/wayland_display" "$dir/display" "$dir/runtime_dir" "$dir/xauthority"
    ;;
*)
    echo "usage: $0 start|stop DIR kwin|mutter|mutter-on-demand [SHIM]" >&2
    exit 2
    ;;
esac
