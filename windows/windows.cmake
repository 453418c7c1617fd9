# Windows, all of it: the executable for Windows receivers, built with
# Debian's mingw-w64 cross compilers (toolchains/windows-*.cmake), and its
# tests under wine (windows/tests.cmake). Included from the top-level build
# in place of the POSIX settings.

# The Windows API in its wide (UTF-16) form, from Windows 7 on.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)

set(FENU_CONSOLE_SOURCE "${PROJECT_SOURCE_DIR}/windows/console.cc")
set(FENU_OUTPUT_SOURCE "${PROJECT_SOURCE_DIR}/windows/output.cc" "${PROJECT_SOURCE_DIR}/windows/target.cc"
                       "${PROJECT_SOURCE_DIR}/windows/destination.cc" "${PROJECT_SOURCE_DIR}/windows/directory.cc"
                       "${PROJECT_SOURCE_DIR}/windows/file_id.cc" "${PROJECT_SOURCE_DIR}/windows/errors.cc")
set(FENU_FILES_SYSTEM_SOURCE "${PROJECT_SOURCE_DIR}/windows/pages.cc")
set(FENU_MAPPED_FILE_SOURCE "${PROJECT_SOURCE_DIR}/windows/mapped_file.cc")
set(FENU_EMBED_TEMPLATE "${PROJECT_SOURCE_DIR}/windows/embed.S.in")

# Linked as Windows hardens its own programs: ASLR (high-entropy on 64-bit)
# and DEP, with no link time stamp so that the same sources give the same
# bytes; wmain, so that the arguments come as UTF-16.
set(FENU_WINDOWS_LINK -municode -Wl,--no-insert-timestamp -Wl,--dynamicbase -Wl,--nxcompat)
if(FENU_HIGH_ENTROPY_VA)  # the toolchain file's (toolchains/facts.cmake)
  list(APPEND FENU_WINDOWS_LINK -Wl,--high-entropy-va)
endif()
# The stack protector's failure handler and the fortified calls (libssp).
link_libraries(-static-libgcc ssp)

# Version information and the application manifest, compiled into each
# executable by mingw-w64's windres (the RC language), with the numbers
# windows/version.cmake takes from the version.
enable_language(RC)
# The script is UTF-8, as every text the build writes: windres reads it as
# Windows-1252 unless told, and a maker's name in any script would come out
# garbled.
string(APPEND CMAKE_RC_FLAGS " --codepage=65001")
fenu_windows_version_numbers(fenu_rc_numbers)
string(JOIN "," FENU_RC_VERSION ${fenu_rc_numbers})
string(JOIN "." FENU_RC_VERSION_DOTTED ${fenu_rc_numbers})
# CompanyName and LegalCopyright, where there is one.
set(FENU_RC_MAKER "")
if(NOT FENU_COMPANY_NAME STREQUAL "")
  string(APPEND FENU_RC_MAKER "      VALUE \"CompanyName\", \"${FENU_COMPANY_NAME}\"\n")
endif()
fenu_windows_copyright(fenu_rc_copyright)
if(NOT fenu_rc_copyright STREQUAL "")
  string(APPEND FENU_RC_MAKER "      VALUE \"LegalCopyright\", \"${fenu_rc_copyright}\"\n")
endif()
set(FENU_RC_MANIFEST "${PROJECT_BINARY_DIR}/fenu-src.manifest")
configure_file("${PROJECT_SOURCE_DIR}/windows/fenu-src.manifest" "${FENU_RC_MANIFEST}" @ONLY)

# Gives `target` the resources, naming it `filename` (OriginalFilename).
function(fenu_windows_resources target filename)
  set(FENU_RC_FILENAME "${filename}")
  set(rc "${PROJECT_BINARY_DIR}/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/windows/fenu-src.rc.in" "${rc}" @ONLY)
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${FENU_RC_MANIFEST}")
  target_sources(${target} PRIVATE "${rc}")
endfunction()
