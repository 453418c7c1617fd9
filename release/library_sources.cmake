# The libraries' corresponding source in the release: the Debian source
# packages of what the artifacts link, as their licences ask
# (release/licences.h decides which), downloaded, verified and put in
# dist/sources/, and the notices completed with where each is and the
# licence texts they refer to (fenu-library-sources, a tool of the build
# machine: release/library_sources_main.cc). Included from
# release/release.cmake, which calls the functions below.

set(FENU_LIBRARY_SOURCES REQUIRED CACHE STRING
    "The libraries' source packages the release carries: REQUIRED (those whose licence asks), ALL, or OFF (not for publishing)")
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

# The tool runs on the build machine: a cross build's own dist/ (a test
# preset's) carries its notices as its link wrote them, and the release's
# build, native, completes every architecture's.
set(fenu_library_sources FALSE)
if(NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  set(fenu_library_sources TRUE)
  add_executable(fenu-library-sources release/library_sources_main.cc release/dsc.cc
                 release/licences.cc release/sources.cc release/source_cache.cc release/process.cc)
  target_include_directories(fenu-library-sources PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(fenu-library-sources PRIVATE ${FENU_LIBMD})
  target_link_options(fenu-library-sources PRIVATE ${FENU_TOOL_LINK})
endif()
set(fenu_library_compilers "${CMAKE_C_COMPILER}")
set(fenu_library_suites "")

# The options both steps share.
function(fenu_library_sources_options out)
  fenu_one_argument(cache "${FENU_SOURCE_PACKAGES}")
  set(options --carry "${FENU_LIBRARY_SOURCES}" --cache "${cache}"
              --debian-sh "${PROJECT_SOURCE_DIR}/toolchains/debian.sh"
              --timeout "${FENU_DOWNLOAD_TIMEOUT}")
  if(FENU_LIBRARY_SOURCES STREQUAL "ALL")
    foreach(suite IN LISTS fenu_library_suites)
      list(APPEND options --suite "${suite}")
    endforeach()
  endif()
  set(${out} "${options}" PARENT_SCOPE)
endfunction()

# An architecture of the release: its compiler's C library is fetched for
# first, and its packages' Debian release is read too where it is another.
macro(fenu_library_sources_arch arch os)
  if(NOT "${os}" STREQUAL "windows")
    fenu_toolchain_setting(fenu_triplet "${arch}" FENU_TRIPLET)
    list(APPEND fenu_library_compilers "${fenu_triplet}-gcc")
  endif()
  fenu_toolchain_setting(fenu_suite "${arch}" FENU_DEB_SUITE)
  if(fenu_suite AND NOT fenu_suite IN_LIST fenu_library_suites)
    list(APPEND fenu_library_suites "${fenu_suite}")
  endif()
endmacro()

# The step that fetches what the compilers' links will take, first: a
# source the archive no longer has fails the release at its start. Its
# target is made here, for the architectures' builds to wait for; its
# command, once every architecture has named its compiler. It runs on every
# build (what the cache holds is checked each time: quick), and the
# architectures' builds after it.
set(fenu_library_sources_prefetch "")
if(fenu_library_sources)
  set(fenu_library_sources_prefetch fenu-library-sources-prefetch)
  set(fenu_library_prefetched "${PROJECT_BINARY_DIR}/library-sources-prefetched")
  set_source_files_properties("${fenu_library_prefetched}" PROPERTIES SYMBOLIC TRUE)
  add_custom_target(fenu-library-sources-prefetch DEPENDS "${fenu_library_prefetched}")
endif()
function(fenu_library_sources_add_prefetch)
  if(NOT fenu_library_sources)
    return()
  endif()
  fenu_library_sources_options(options)
  add_custom_command(
    OUTPUT "${fenu_library_prefetched}"
    COMMAND fenu-library-sources prefetch ${options} ${fenu_library_compilers}
    DEPENDS fenu-library-sources
    COMMENT "Fetching the source packages of the libraries the release links"
    VERBATIM)
endfunction()

# The notices among `paths` completed into their own directory, the source
# packages they name beside them in sources/: `paths` is set to the
# completed notices, and `sources` to that directory (empty where no tool
# completes them).
function(fenu_library_sources_complete paths sources)
  set(${sources} "" PARENT_SCOPE)
  if(NOT fenu_library_sources)
    return()
  endif()
  set(dir "${PROJECT_BINARY_DIR}/completed-notices")
  set(raw "")
  set(completed "")
  set(others "")
  foreach(path IN LISTS ${paths})
    if(path MATCHES "-notices\\.txt$")
      get_filename_component(name "${path}" NAME)
      list(APPEND raw "${path}")
      list(APPEND completed "${dir}/${name}")
    else()
      list(APPEND others "${path}")
    endif()
  endforeach()
  fenu_library_sources_options(options)
  fenu_one_argument(commit "${fenu_source_commit}")
  add_custom_command(
    OUTPUT ${completed}
    COMMAND fenu-library-sources complete ${options} --out "${dir}"
            --commit "${commit}" --archive "${FENU_RELEASE_SOURCE_NAME}"
            --patch "${FENU_RELEASE_SOURCE_PATCH}" ${raw}
    DEPENDS fenu-library-sources ${raw} ${ARGN}
    COMMENT "Completing the notices with the libraries' sources and licence texts"
    VERBATIM)
  set(${paths} ${others} ${completed} PARENT_SCOPE)
  set(${sources} "${dir}/sources" PARENT_SCOPE)
endfunction()
