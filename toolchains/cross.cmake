# What every Linux toolchain file shares. Each states its architecture's
# facts (toolchains/facts.cmake) before including this; read for those
# alone (FENU_FACTS_ONLY), it sets nothing up.
if(FENU_FACTS_ONLY)
  return()
endif()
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
include("${CMAKE_CURRENT_LIST_DIR}/facts.cmake")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ${FENU_FACT_NAMES})
