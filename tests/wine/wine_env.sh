# Sourced by the Wine scripts. wine_env PREFIX sets up what every Wine run
# of the tests shares: the prefix (made absolute, as Wine takes it), no
# debug output, and SERVER_DIR, the folder where the prefix's server keeps
# its socket. wine_forget_server removes that folder once the server has
# ended: Wine never does.
#
# Wine keeps it in /tmp/.wine-UID/server-DEV-INODE, named for the prefix,
# so that runs in two prefixes never meet. It is left there, not moved
# with TMPDIR: some Wines honour TMPDIR, and Wine 10 aborts at its start
# whenever TMPDIR is set at all.
wine_env() {
    mkdir -p "$1"
    WINEPREFIX=$(cd "$1" && pwd)
    export WINEPREFIX WINEDEBUG=-all
    unset TMPDIR
    # shellcheck disable=SC2046
    SERVER_DIR=/tmp/.wine-$(id -u)/server-$(printf '%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
}

wine_forget_server() {
    rm -rf "$SERVER_DIR"
    # Wine's own folder, unless another prefix's server is still in it.
    rmdir "${SERVER_DIR%/*}" 2>/dev/null || true
}
