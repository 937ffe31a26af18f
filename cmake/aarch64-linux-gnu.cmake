# Cross-compiles for 64-bit ARM Linux (Debian's arm64) with Debian's cross
# compiler (g++-aarch64-linux-gnu). The libraries are the arm64 archive's
# own, installed beside the machine's through dpkg's multiarch
# (dpkg --add-architecture arm64; libxcb1-dev:arm64 and so on), which the
# cross compiler and CMake find in /usr/lib/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The tests' programs run through qemu-user, called by name rather than
# through binfmt_misc, which a container may not reach: qemu-user-static's
# (Debian 12 and 13), else qemu-user's, which is static itself now.
find_program(CLIPDUMP_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(CLIPDUMP_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CLIPDUMP_QEMU_AARCH64})
endif()
