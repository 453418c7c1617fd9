# 64-bit x86 (Debian amd64). Built natively on such a machine, whose build
# reads these facts alone; a cross build from any other.
set(FENU_OS linux)
set(FENU_MACHINE x86_64)
set(FENU_TRIPLET x86_64-linux-gnu)
set(FENU_DEB_COMPILER g++-x86-64-linux-gnu)
set(FENU_DEB_EMULATOR qemu-user-static)
set(FENU_DEB_ARCH amd64)
set(FENU_ELF_MACHINE "Advanced Micro Devices X86-64")
set(FENU_LINK static-pie)
set(FENU_HARDENING -fcf-protection)
set(FENU_ISAL_CPU x86_64)
set(FENU_QEMU qemu-x86_64-static)
include("${CMAKE_CURRENT_LIST_DIR}/cross.cmake")
