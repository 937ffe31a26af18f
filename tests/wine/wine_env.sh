# Sourced by the Wine scripts. wine_env PREFIX sets up what every Wine run
# of the tests shares: the prefix (made absolute, as Wine takes it) and no
# debug output. wine_server_runs tells whether the prefix's server is
# running, and wine_forget_server removes the folder where it kept its
# socket, once it has ended: Wine never does.
#
# That folder is named for the prefix, server-DEV-INODE, so that runs in two
# prefixes never meet; it is in /tmp/.wine-UID (Wine 8) or in a folder
# /tmp/wine-XXXXXX of its own (Debian's Wine 10). It is left in /tmp, not
# moved with TMPDIR: Wine 10 aborts at its start whenever TMPDIR is set.
wine_env() {
    mkdir -p "$1"
    WINEPREFIX=$(cd "$1" && pwd)
    export WINEPREFIX WINEDEBUG=-all
    unset TMPDIR
    # shellcheck disable=SC2046
    server_name=server-$(printf '%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
}

wine_server_dirs() {
    for dir in "/tmp/.wine-$(id -u)/$server_name" /tmp/wine-*/"$server_name"; do
        [ -d "$dir" ] && echo "$dir"
    done
    return 0
}

wine_server_runs() {
    for dir in $(wine_server_dirs); do
        [ -S "$dir/socket" ] && return 0
    done
    return 1
}

wine_forget_server() {
    for dir in $(wine_server_dirs); do
        rm -rf "$dir"
        # Its parent too, unless another prefix's server is still in it.
        rmdir "${dir%/*}" 2>/dev/null || true
    done
}
