#!/bin/sh
# Runs a command, as root, on a fresh machine of a Debian release: a minimal
# root made for this run from Debian's archive and thrown away after it.
#   sh scripts/in-root.sh RELEASE COMMAND [ARG...]
# RELEASE is a codename (bookworm, trixie, ...) or testing, the next
# release. For example:
#   sh scripts/in-root.sh trixie sh scripts/test.sh
#
# The root is what debootstrap makes of the release (its minbase variant:
# no git, no compiler), with the archive, -updates and -security as this
# machine's apt reaches them. The project's files are copied to /src in it,
# without .git and the build trees, and the command runs there with a clean
# environment (but CI and the commit's SOURCE_DATE_EPOCH), /tmp a tmpfs of
# its own, and the machine's /proc, /sys and /dev. Apt's downloads, the
# bootstrap's among them, are kept in a cache that every root shares, at
# CLIPDUMP_APT_CACHE (/var/cache/clipdump/apt): a root starts with all that
# is in it, and adds what it downloaded when it ends, so that a second root
# downloads nothing that the first did. (Each root's apt has its own
# folder of them, linked from the cache: apt locks that folder, and roots
# may run side by side.) The root is made under CLIPDUMP_ROOTS (/var/tmp),
# which needs a few GB.
#
# With CLIPDUMP_ROOT_AS=container, the root is entered as a container
# engine enters one by default: root with only the capabilities that such
# engines leave it (no CAP_SYS_ADMIN among them), /sys and its cgroups
# read-only, and a /dev/shm of 64 MiB.
#
# The mounts live in a mount namespace of the command's own, so that none
# outlives it; whatever the command left running in the root is ended, and
# the root removed, whatever happens. Exits with the command's status.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/ensure-packages.sh"

if [ $# -lt 2 ]; then
    echo "usage: $0 RELEASE COMMAND [ARG...]   (RELEASE: bookworm, trixie, ...)" >&2
    exit 2
fi
release=$1
shift
if [ "$(id -u)" -ne 0 ]; then
    echo "$0: a root is made and entered as root only" >&2
    exit 2
fi
ensure_packages debootstrap >&2

# The archive and its security updates as this machine's apt reaches them
# (a mirror or a proxy of Debian's), else Debian's own.
archive=
security=
targets=$(apt-get indextargets --format '$(ORIGIN) $(RELEASE) $(REPO_URI)' 2>/dev/null | sort -u || true)
archive=$(echo "$targets" | awk '$1 == "Debian" && $2 !~ /-/ { print $3; exit }')
security=$(echo "$targets" | awk '$1 == "Debian" && $2 ~ /-security$/ { print $3; exit }')
archive=${archive:-http://deb.debian.org/debian/}
security=${security:-http://deb.debian.org/debian-security/}

cache=${CLIPDUMP_APT_CACHE:-/var/cache/clipdump/apt}
roots=${CLIPDUMP_ROOTS:-/var/tmp}
mkdir -p "$cache" "$roots"
root=$(mktemp -d "$roots/clipdump-$release.XXXXXX")
# As a machine's / is: apt downloads as its own user, who must reach it.
chmod 0755 "$root"

# The processes whose root is this one: those that the command left behind.
in_root() {
    for link in /proc/[0-9]*/root; do
        [ "$(readlink "$link" 2>/dev/null)" = "$root" ] || continue
        pid=${link#/proc/}
        echo "${pid%/root}"
    done
}
# share_debs FROM TO: the packages in FROM that TO lacks, linked where both
# are on one filesystem, else copied.
share_debs() {
    for deb in "$1"/*.deb; do
        [ -e "$deb" ] && [ ! -e "$2/${deb##*/}" ] || continue
        ln "$deb" "$2/" 2>/dev/null || cp "$deb" "$2/" 2>/dev/null || true
    done
}
cleanup() {
    trap - EXIT INT TERM HUP
    [ -z "${bootstrap:-}" ] || kill -s KILL -- "-$bootstrap" 2>/dev/null || true
    for signal in TERM KILL; do
        pids=$(in_root)
        [ -n "$pids" ] || break
        # shellcheck disable=SC2086
        kill -s "$signal" $pids 2>/dev/null || true
        sleep 1
    done
    # The namespace's mounts end with its last process; should one have
    # reached this namespace all the same, it is undone before the removal.
    findmnt -rn -o TARGET | grep -F "$root/" | sort -r | while read -r target; do
        umount -l "$target" 2>/dev/null || true
    done
    share_debs "$root/var/cache/apt/archives" "$cache"
    rm -rf --one-file-system "$root" "$root.log"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

echo "in-root: making a fresh $release root from $archive in $root" >&2
made=$(date +%s)
# In the background, as the command below, so that a signal is acted on at once.
# It runs in a process group of its own, which is ended with it.
setsid debootstrap --variant=minbase --cache-dir="$cache" "$release" "$root" "$archive" >"$root.log" 2>&1 &
bootstrap=$!
if ! wait "$bootstrap"; then
    tail -n 20 "$root.log" >&2
    rm -f "$root.log"
    echo "in-root: debootstrap could not make a $release root" >&2
    exit 1
fi
bootstrap=
rm -f "$root.log"
echo "in-root: the root was made in $(($(date +%s) - made)) s" >&2
share_debs "$cache" "$root/var/cache/apt/archives"
cat >"$root/etc/apt/sources.list" <<EOF
deb $archive $release main
deb $archive $release-updates main
deb $security $release-security main
EOF
case $release in
testing | unstable | sid)
    # A suite that moves may be served as a snapshot whose Release files
    # have expired by now: this root's apt accepts them, and no other.
    echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99clipdump-snapshot"
    ;;
esac
cp /etc/resolv.conf /etc/hosts "$root/etc/" 2>/dev/null || true
mkdir -p "$root/src"
tar -C "$here" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$root/src" -xf -

# The commit's time, which a tree without git cannot tell, for the packages.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || true)}

# As a container engine's root: the capabilities that Docker and podman
# leave it by default, and nothing else.
container=
case ${CLIPDUMP_ROOT_AS:-} in
'') ;;
container)
    container=+chown,+dac_override,+fowner,+fsetid,+kill,+setgid,+setuid,+setpcap,+net_bind_service,+net_raw,+sys_chroot,+mknod,+audit_write,+setfcap
    echo "in-root: entering it as a container's root: capabilities $(echo "$container" | tr -d +) alone, /sys read-only, a 64 MiB /dev/shm" >&2
    ;;
*)
    echo "$0: CLIPDUMP_ROOT_AS is container, or unset" >&2
    exit 2
    ;;
esac

# In the background, so that a signal to this script is acted on at once
# (a shell keeps its traps waiting for a command in the foreground): the
# command's processes are then ended with the root.
# shellcheck disable=SC2016
unshare --mount --propagation private sh -c '
    set -e
    root=$1
    container=$2
    shift 2
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    mount -t tmpfs -o mode=0755 tmpfs "$root/run"
    if [ -z "$container" ]; then
        mount --rbind /sys "$root/sys"
        exec chroot "$root" "$@"
    fi
    mount -t sysfs -o ro sysfs "$root/sys"
    mount --rbind /sys/fs/cgroup "$root/sys/fs/cgroup"
    findmnt -rn -o TARGET | grep "^$root/sys/fs/cgroup" | while read -r target; do
        mount -o remount,bind,ro "$target"
    done
    mount -t tmpfs -o mode=1777,size=64m shm "$root/dev/shm"
    exec setpriv --inh-caps=-all --bounding-set="-all,$container" chroot "$root" "$@"' in-root "$root" "$container" \
    /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    ${CI:+CI=$CI} ${epoch:+SOURCE_DATE_EPOCH=$epoch} \
    sh -c 'cd /src && exec "$@"' in-root "$@" </dev/null &
status=0
wait $! || status=$?
exit "$status"
