# The target's libraries for a cross build: Debian's zlib1g-dev (and
# libmd-dev, for the pack tool the tests run) of the target architecture,
# unpacked into a sysroot private to this build. Installing them beside the
# build machine's own packages can conflict when the architectures'
# packages are at other Debian revisions; unpacked here, they never touch
# the system. It comes from the machine's own Debian
# release (the architecture made known to apt by toolchains/install.sh), or,
# for an architecture that release lacks, from the release the toolchain
# file names (toolchains/debian.sh). GoogleTest is built from its sources
# (testutil/googletest.cmake).

set(FENU_SYSROOT "${PROJECT_BINARY_DIR}/sysroot")
if(NOT FENU_DEB_SUITE)
  set(FENU_DEB_SUITE "-")
endif()

function(fenu_unpack_target_packages)
  set(debs "${FENU_SYSROOT}/debs")
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/toolchains/debian.sh" download "${FENU_DEB_ARCH}"
                          "${FENU_DEB_SUITE}" "${debs}" ${ARGN}
                  RESULT_VARIABLE status ERROR_VARIABLE error OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${error}")
  endif()
  file(GLOB archives "${debs}/*.deb")
  set(debs_given "")
  foreach(archive IN LISTS archives)
    execute_process(COMMAND dpkg-deb -x "${archive}" "${FENU_SYSROOT}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot unpack ${archive}")
    endif()
    list(APPEND debs_given --deb "${archive}")
  endforeach()
  # Which package each file came from, at which version, of which source
  # package, built from which others: the release's notices name them.
  # fenu-decide writes it as its notices read it (decide/notices.h).
  execute_process(COMMAND "${fenu_decide_tool}" sysroot-packages
                          --out "${FENU_SYSROOT}/packages.txt" ${debs_given}
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot say where the sysroot's files came from: ${error}")
  endif()
  file(REMOVE_RECURSE "${debs}")
endfunction()

set(fenu_target_packages zlib1g-dev libmd-dev)
# (The key names the manifest's form too: a sysroot of an older form is
# unpacked again.)
string(JOIN "," fenu_target_packages_key ${fenu_target_packages} ${FENU_DEB_ARCH} built-using)
if(NOT FENU_SYSROOT_PACKAGES STREQUAL fenu_target_packages_key OR NOT EXISTS "${FENU_SYSROOT}/packages.txt")
  message(STATUS "Unpacking ${fenu_target_packages} for ${FENU_DEB_ARCH} into ${FENU_SYSROOT}")
  file(REMOVE_RECURSE "${FENU_SYSROOT}")
  fenu_unpack_target_packages(${fenu_target_packages})
  set(FENU_SYSROOT_PACKAGES "${fenu_target_packages_key}" CACHE INTERNAL "")
endif()

# Named where it lies: the multiarch directory is Debian's (i386-linux-gnu
# for the i686 compiler), which the compiler does not search.
file(GLOB fenu_sysroot_zlib "${FENU_SYSROOT}/usr/lib/*/libz.a")
set(FENU_ZLIB "${fenu_sysroot_zlib}" CACHE FILEPATH "The target's static zlib" FORCE)
file(GLOB fenu_sysroot_libmd "${FENU_SYSROOT}/usr/lib/*/libmd.a")
set(FENU_LIBMD "${fenu_sysroot_libmd}" CACHE FILEPATH "The target's static libmd" FORCE)
list(APPEND CMAKE_FIND_ROOT_PATH "${FENU_SYSROOT}")
include_directories(SYSTEM "${FENU_SYSROOT}/usr/include")
