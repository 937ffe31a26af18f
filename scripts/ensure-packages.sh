# Sourced by the other scripts: ensure_packages PACKAGE... installs, with
# apt-get, those of Debian's packages that are not installed yet.
ensure_packages() {
    missing=
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing="$missing $package"
    done
    [ -z "$missing" ] && return 0
    echo "Installing:$missing (on a fresh machine, this downloads a good deal)"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Run as root, or install them first: apt-get install$missing" >&2
        return 1
    fi
    apt-get update -q
    # Quiet, but for what it downloads and unpacks: that is where the time goes.
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
}
