# The libraries' corresponding source in the release: the Debian source
# packages of what the artifacts link, as their licences ask
# (decide/sources.h decides which), downloaded, verified and named by the
# notices (decide/notices.h), which fenu-decide writes; dist/ holds them in
# sources/. Included from release/release.cmake.

# The default: a build that checks its release (the tests') or makes one
# carries what the licences ask; a build of the program alone, and a cross
# build's tests, download nothing. Given once, it stays what was given.
set(fenu_library_sources_default OFF)
if(FENU_RELEASE OR (FENU_TESTS AND NOT CMAKE_CROSSCOMPILING))
  set(fenu_library_sources_default REQUIRED)
endif()
set(FENU_LIBRARY_SOURCES "${fenu_library_sources_default}" CACHE STRING
    "The libraries' source packages the release carries: REQUIRED (those whose licence asks), ALL, or OFF (not for publishing; default: REQUIRED for a release and the native tests)")
set_property(CACHE FENU_LIBRARY_SOURCES PROPERTY STRINGS REQUIRED ALL OFF)
if(NOT FENU_LIBRARY_SOURCES MATCHES "^(REQUIRED|ALL|OFF)$")
  fenu_refuse(FENU_LIBRARY_SOURCES "FENU_LIBRARY_SOURCES must be REQUIRED, ALL or OFF, not "
              "\"${FENU_LIBRARY_SOURCES}\"")
endif()
# The environment's, where set, is the default: so that many builds on one
# machine (CI's, the tests' own) download each source package once.
if(NOT "$ENV{FENU_SOURCE_PACKAGES}" STREQUAL "")
  set(fenu_source_packages_default "$ENV{FENU_SOURCE_PACKAGES}")
else()
  set(fenu_source_packages_default "${PROJECT_BINARY_DIR}/source-packages")
endif()
set(FENU_SOURCE_PACKAGES "${fenu_source_packages_default}" CACHE STRING
    "A directory of Debian source packages (.dsc and their files) the release takes the libraries' sources from, and downloads into")
fenu_keep_absolute(FENU_SOURCE_PACKAGES)
set(FENU_DOWNLOAD_TIMEOUT 600 CACHE STRING
    "The longest, in seconds, a download of a source package may take")
if(NOT FENU_DOWNLOAD_TIMEOUT MATCHES "^[1-9][0-9]*$")
  fenu_refuse(FENU_DOWNLOAD_TIMEOUT "FENU_DOWNLOAD_TIMEOUT must be a number of seconds above 0, "
              "not \"${FENU_DOWNLOAD_TIMEOUT}\"")
endif()

# The options of fenu-decide's notices and prefetch commands. With ALL, the
# index of every Debian release a toolchain file takes packages from is
# read too (riscv64's zlib is Debian 13's): the same in every build, so
# that the builds sharing a directory of source packages read one index.
set(fenu_library_suites "")
if(FENU_LIBRARY_SOURCES STREQUAL "ALL")
  fenu_architectures(fenu_library_every_arch)
  foreach(arch IN LISTS fenu_library_every_arch)
    fenu_read_facts("${arch}" fenu_library_facts)
    if(fenu_library_facts_FENU_DEB_SUITE)
      list(APPEND fenu_library_suites "${fenu_library_facts_FENU_DEB_SUITE}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES fenu_library_suites)
  list(SORT fenu_library_suites)
endif()
fenu_one_argument(fenu_library_cache "${FENU_SOURCE_PACKAGES}")
set(fenu_library_sources_options "--carry=${FENU_LIBRARY_SOURCES}" "--cache=${fenu_library_cache}"
    "--debian-sh=${PROJECT_SOURCE_DIR}/toolchains/debian.sh"
    "--timeout=${FENU_DOWNLOAD_TIMEOUT}")
foreach(suite IN LISTS fenu_library_suites)
  list(APPEND fenu_library_sources_options "--suite=${suite}")
endforeach()

# The compilers of the release's Linux artifacts, whose C libraries'
# sources are fetched first (fenu_library_sources_prefetch), so that a
# source the archive no longer has fails the release at its start.
set(fenu_library_compilers "")
if(NOT WIN32)
  list(APPEND fenu_library_compilers "--compiler=${CMAKE_C_COMPILER}")
endif()
macro(fenu_library_sources_arch os triplet)
  if(NOT "${os}" STREQUAL "windows")
    list(APPEND fenu_library_compilers "--compiler=${triplet}-gcc")
  endif()
endmacro()

# The step that fetches what the compilers' links will take, which the
# architectures' builds wait for: its target is made here, its command once
# every architecture has named its compiler. It runs on every build (what
# the cache holds is checked each time: quick).
set(fenu_library_prefetched "${PROJECT_BINARY_DIR}/library-sources-prefetched")
set_source_files_properties("${fenu_library_prefetched}" PROPERTIES SYMBOLIC TRUE)
add_custom_target(fenu-library-sources-prefetch DEPENDS "${fenu_library_prefetched}")
function(fenu_library_sources_add_prefetch)
  add_custom_command(
    OUTPUT "${fenu_library_prefetched}"
    COMMAND "${fenu_decide_tool}" prefetch ${fenu_library_sources_options} ${fenu_library_compilers}
    DEPENDS ${fenu_decide_tool_depends}
    COMMENT "Fetching the source packages of the libraries the release links"
    VERBATIM)
endfunction()
