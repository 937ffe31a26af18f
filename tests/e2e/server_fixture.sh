# Sourced by the fixture scripts that start and stop a server for the
# end-to-end tests.

# await_server NAME PIDFILE LOG CONDITION: waits, up to 30 s, until the
# shell command CONDITION succeeds; fails, showing LOG, if the server that
# PIDFILE names ends first or the time runs out.
await_server() {
    tries=0
    until eval "$4"; do
        tries=$((tries + 1))
        if [ "$tries" -gt 300 ] || ! kill -0 "$(cat "$2")" 2>/dev/null; then
            echo "$1 did not start:" >&2
            cat "$3" >&2
            exit 1
        fi
        sleep 0.1
    done
}

# stop_server PIDFILE: ends the server whose process id PIDFILE holds, and
# waits, up to 10 s, until it is gone: a server still shutting down may
# remove what the next one has just made (an X server its display's socket).
stop_server() {
    [ -f "$1" ] || return 0
    pid=$(cat "$1")
    kill "$pid" 2>/dev/null || true
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    rm -f "$1"
}
