# What both Windows toolchain files share. Each states its architecture's
# facts (toolchains/facts.cmake) before including this; read for those
# alone (FENU_FACTS_ONLY), it sets nothing up.
if(FENU_FACTS_ONLY)
  return()
endif()
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR "${FENU_MACHINE}")
# The POSIX thread model: GoogleTest needs std::mutex, which the win32
# model of Debian's mingw-w64 lacks. The executable uses no thread.
set(CMAKE_C_COMPILER "${FENU_TRIPLET}-gcc-posix")
set(CMAKE_CXX_COMPILER "${FENU_TRIPLET}-g++-posix")
set(CMAKE_ASM_COMPILER "${FENU_TRIPLET}-gcc-posix")
set(CMAKE_RC_COMPILER "${FENU_TRIPLET}-windres")

# Programs run under wine, quietly, in a prefix of the build's own, set up
# before its first program runs, with wine's server files beside it rather
# than in /tmp.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "/bin/bash;${CMAKE_CURRENT_LIST_DIR}/../testutil/wine_run.sh;${CMAKE_BINARY_DIR};${FENU_WINE}")

# zlib for mingw (libz-mingw-w64-dev) lies beside the compiler's own libraries.
set(CMAKE_FIND_ROOT_PATH "/usr/${FENU_TRIPLET}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include("${CMAKE_CURRENT_LIST_DIR}/facts.cmake")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ${FENU_FACT_NAMES})
