# What every cross toolchain file shares. Each sets, before including this:
#   FENU_TRIPLET  the GNU triplet of Debian's cross compiler (g++-TRIPLET)
#   FENU_DEB_ARCH Debian's name of the architecture (for its -dev packages)
#   FENU_MACHINE  what `uname -m` prints on such a machine (the artifact's name)
#   FENU_QEMU     the qemu-user emulator that runs its executables here
# and may set
#   FENU_DEB_SUITE the Debian release its packages come from where the
#                 machine's own has none for it (toolchains/debian.sh)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR "${FENU_MACHINE}")
set(CMAKE_C_COMPILER "${FENU_TRIPLET}-gcc")
set(CMAKE_CXX_COMPILER "${FENU_TRIPLET}-g++")
set(CMAKE_ASM_COMPILER "${FENU_TRIPLET}-gcc")

# Programs run under the emulator, explicitly: no binfmt handler is assumed.
# -L lets the dynamically linked tests find the target's loader and libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR "/usr/bin/${FENU_QEMU};-L;/usr/${FENU_TRIPLET}")

# Libraries and headers of the target only (the cross toolchain's own, and
# the sysroot the build unpacks: toolchains/sysroot.cmake); programs of the
# build machine.
set(CMAKE_FIND_ROOT_PATH "/usr/${FENU_TRIPLET}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# try_compile() projects read this file again; these go along with it.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FENU_TRIPLET FENU_DEB_ARCH FENU_DEB_SUITE FENU_MACHINE
     FENU_QEMU)
