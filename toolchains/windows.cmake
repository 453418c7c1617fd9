# What both Windows toolchain files share. Each sets, before including this:
#   FENU_TRIPLET  the mingw-w64 triplet of Debian's cross compiler
#   FENU_MACHINE  the processor (the artifact's name)
#   FENU_OS       windows
#   FENU_WINE     wine's loader for its programs (Debian's wine64, wine32)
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

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FENU_TRIPLET FENU_MACHINE FENU_OS FENU_WINE)
