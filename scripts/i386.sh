# Sourced by test.sh: enable_i386 makes 32-bit x86 programs run here if it
# can, sets I386_RUNS to "native", "qemu" or "" (they cannot run), and says
# which in one line, kept in I386_SAYS. I386_OUT_OF_REACH is "yes" where
# they cannot run because this machine does not let the run register
# qemu-user (not root, or binfmt_misc cannot be had, as in a container),
# rather than because something here failed.
#
# Many x86-64 kernels run 32-bit code themselves; some have that turned off.
# There, as root, qemu-user is registered with binfmt_misc for i386 ELF files
# (with the F flag, so that the interpreter is opened now and works inside any
# mount namespace). The registration lasts until the next reboot, or, on
# Linux 6.7 and later, until the last mount of binfmt_misc goes: so as root
# binfmt_misc is mounted before anything is probed, and stays mounted for
# the run, lest a registration that another run made, and that lets the
# probe pass, go with that run's mount.

# The smallest i386 ELF program: _exit(0) through int 0x80.
i386_probe() {
    probe=$(mktemp)
    printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000\000\000\000\000\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010\135\000\000\000\135\000\000\000\005\000\000\000\000\020\000\000\270\001\000\000\000\061\333\315\200' >"$probe"
    chmod +x "$probe"
    status=0
    "$probe" 2>/dev/null || status=$?
    rm -f "$probe"
    return "$status"
}

i386_say() {
    I386_SAYS="32-bit x86 code: $1"
    echo "$I386_SAYS"
}

enable_i386() {
    I386_RUNS=
    I386_OUT_OF_REACH=
    binfmt=/proc/sys/fs/binfmt_misc
    if [ "$(id -u)" -eq 0 ] && [ ! -e "$binfmt/register" ]; then
        mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
    fi
    if [ -e "$binfmt/qemu-i386" ] && i386_probe; then
        I386_RUNS=qemu
    elif i386_probe; then
        I386_RUNS=native
    elif [ "$(id -u)" -ne 0 ]; then
        i386_say "cannot run here (the kernel runs none, and registering qemu-user needs root)"
        I386_OUT_OF_REACH=yes
        return 0
    else
        qemu_package=$(qemu_user_package)
        QEMU_I386=/usr/bin/qemu-i386-static
        [ "$qemu_package" = qemu-user-static ] || QEMU_I386=/usr/bin/qemu-i386
        ensure_packages "$qemu_package" || { i386_say "cannot run here ($qemu_package could not be installed)"; return 0; }
        [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
        if [ ! -w "$binfmt/register" ]; then
            i386_say "cannot run here (the kernel runs none, and binfmt_misc is not available)"
            I386_OUT_OF_REACH=yes
            return 0
        fi
        [ -e "$binfmt/qemu-i386" ] ||
            printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$QEMU_I386"':F' \
                >"$binfmt/register" 2>/dev/null || true
        if i386_probe; then
            I386_RUNS=qemu
        else
            i386_say "cannot run here (the kernel runs none, and qemu-user could not be registered)"
            return 0
        fi
    fi
    case $I386_RUNS in
        native) i386_say "runs natively" ;;
        qemu) i386_say "runs through qemu-user ($(sed -n 's/^interpreter //p' "$binfmt/qemu-i386"), binfmt_misc)" ;;
    esac
}
