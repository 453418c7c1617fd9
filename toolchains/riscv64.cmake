# 64-bit RISC-V, RV64GC (Debian riscv64). Debian releases it from Debian 13
# on: on Debian 12 its zlib comes from Debian 13.
set(FENU_OS linux)
set(FENU_MACHINE riscv64)
set(FENU_TRIPLET riscv64-linux-gnu)
set(FENU_DEB_COMPILER g++-riscv64-linux-gnu)
set(FENU_DEB_EMULATOR qemu-user-static)
set(FENU_DEB_ARCH riscv64)
set(FENU_DEB_SUITE trixie)
set(FENU_ELF_MACHINE RISC-V)
set(FENU_LINK static)
set(FENU_QEMU qemu-riscv64-static)
include("${CMAKE_CURRENT_LIST_DIR}/cross.cmake")
