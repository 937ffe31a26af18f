# Sourced by the other scripts: ensure_packages PACKAGE... installs, with
# apt-get, those of Debian's packages that are not installed yet. A package
# that this release's archive does not have is named before anything is
# installed; the others are installed all the same, and it fails.
#
# need WHY PACKAGE... notes packages, and what they are for, for
# ensure_needed, which installs every package noted so far in one go: a
# package missing from the archive is named with what it was for, and
# NOT_IN_ARCHIVE says so for a closing summary.
NEEDED=
NOT_IN_ARCHIVE=

need() {
    why=$1
    shift
    for package in "$@"; do
        NEEDED="$NEEDED$package	$why
"
    done
}

# What `need` noted PACKAGE for, or nothing.
needed_for() {
    printf '%s' "$NEEDED" | awk -F '\t' -v p="$1" '$1 == p { print $2; exit }'
}

ensure_needed() {
    status=0
    # shellcheck disable=SC2046
    ensure_packages $(printf '%s' "$NEEDED" | cut -f 1) || status=$?
    for package in $NOT_IN_ARCHIVE_NAMES; do
        why=$(needed_for "$package")
        NOT_IN_ARCHIVE="${NOT_IN_ARCHIVE:+$NOT_IN_ARCHIVE; }$package (for $why)"
    done
    NEEDED=
    return "$status"
}

# Whether this release's archive has PACKAGE, as apt's lists know it.
in_archive() {
    apt-cache policy "$1" 2>/dev/null | grep -q '^ *Candidate: [^(]'
}

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"
}

ensure_packages() {
    missing=
    for package in "$@"; do
        installed "$package" || missing="$missing $package"
    done
    NOT_IN_ARCHIVE_NAMES=
    [ -z "$missing" ] && return 0
    echo "Installing:$missing (on a fresh machine, this downloads a good deal)"
    if [ "$(id -u)" -ne 0 ]; then
        echo "Run as root, or install them first: apt-get install$missing" >&2
        return 1
    fi
    apt-get update -q
    available=
    for package in $missing; do
        if in_archive "$package"; then
            available="$available $package"
        else
            NOT_IN_ARCHIVE_NAMES="$NOT_IN_ARCHIVE_NAMES $package"
        fi
    done
    if [ -n "$NOT_IN_ARCHIVE_NAMES" ]; then
        echo "Not in this release's archive ($(. /etc/os-release && echo "$PRETTY_NAME")):$NOT_IN_ARCHIVE_NAMES" >&2
        for package in $NOT_IN_ARCHIVE_NAMES; do
            why=$(needed_for "$package")
            [ -z "$why" ] || echo "  $package is needed for $why" >&2
        done
        echo "The rest is installed, and what needs the missing ones will fail." >&2
    fi
    status=0
    if [ -n "$available" ]; then
        # Quiet, but for what it downloads and unpacks: that is where the time goes.
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $available || status=$?
    fi
    [ -z "$NOT_IN_ARCHIVE_NAMES" ] || status=1
    return "$status"
}

# The package whose qemu-user runs another processor's programs by name,
# static: qemu-user-static, where the archive still has it; else qemu-user,
# whose programs are static now (Debian testing).
qemu_user_package() {
    if installed qemu-user-static || in_archive qemu-user-static; then
        echo qemu-user-static
    else
        echo qemu-user
    fi
}
