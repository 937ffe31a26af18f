#!/bin/sh
# Checks what the Windows exe is made of:
#   check_exe.sh OBJDUMP EXE POINTER_SIZE VERSION
# A console program for the expected machine that imports nothing but the
# system's own DLLs and carries its version information; the 32-bit exe
# also stays under 32 KiB.
set -eu
objdump=$1
exe=$2
pointer_size=$3
version=$4
headers=$("$objdump" -p "$exe")
fail() {
    echo "$exe: $*" >&2
    exit 1
}

if [ "$pointer_size" = 4 ]; then
    echo "$headers" | grep -q "file format pei-i386" || fail "not a PE32 exe for Intel 80386"
    echo "$headers" | grep -Eq "^Magic[[:space:]]+010b" || fail "not PE32"
    size=$(wc -c <"$exe")
    [ "$size" -lt 32768 ] || fail "$size bytes, not under 32 KiB"
    echo "$exe: $size bytes"
else
    echo "$headers" | grep -q "file format pei-x86-64" || fail "not a PE32+ exe for x86-64"
fi
echo "$headers" | grep -Eq "^Subsystem[[:space:]]+00000003" || fail "not a console program"

imports=$(echo "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
echo "imports: $imports"
for dll in $imports; do
    case $dll in
        KERNEL32.DLL | USER32.DLL | MSVCRT.DLL) ;;
        *) fail "imports $dll" ;;
    esac
done

# The version resource's strings are UTF-16: read them as such.
resource_strings=$(strings -e l "$exe")
for key in FileVersion ProductVersion ProductName FileDescription LegalCopyright; do
    echo "$resource_strings" | grep -qx "$key" || fail "no $key in its version information"
done
echo "$resource_strings" | grep -qx "$version" || fail "its version information does not say $version"
echo "version information: $version"
