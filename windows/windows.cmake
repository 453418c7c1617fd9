# Windows, all of it: the executable for Windows receivers, built with
# Debian's mingw-w64 cross compilers (toolchains/windows-*.cmake), and its
# tests under wine (windows/tests.cmake). Included from the top-level build
# in place of the POSIX settings.

# The Windows API in its wide (UTF-16) form, from Windows 7 on.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)

set(FENU_CONSOLE_SOURCE "${PROJECT_SOURCE_DIR}/windows/console.cc")
set(FENU_OUTPUT_SOURCE "${PROJECT_SOURCE_DIR}/windows/output.cc"
                       "${PROJECT_SOURCE_DIR}/windows/utf16.cc")
set(FENU_PAYLOAD_SYSTEM_SOURCES "${PROJECT_SOURCE_DIR}/windows/pages.cc"
                                "${PROJECT_SOURCE_DIR}/windows/mapped_file.cc")
set(FENU_EMBED_TEMPLATE "${PROJECT_SOURCE_DIR}/windows/embed.S.in")

# Linked as Windows hardens its own programs: ASLR (high-entropy on 64-bit)
# and DEP, with no link time stamp so that the same sources give the same
# bytes; wmain, so that the arguments come as UTF-16.
set(FENU_WINDOWS_LINK -municode -Wl,--no-insert-timestamp -Wl,--dynamicbase -Wl,--nxcompat)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  list(APPEND FENU_WINDOWS_LINK -Wl,--high-entropy-va)
endif()
# The stack protector's failure handler and the fortified calls (libssp).
link_libraries(-static-libgcc ssp)
