# The target's libraries for a cross build: Debian's zlib1g-dev (and, for
# the tests, libgtest-dev) of the target architecture, unpacked into a
# sysroot private to this build. Installing them beside the build machine's
# own packages can conflict when the architectures' packages are at other
# Debian revisions; unpacked here, they never touch the system.
# Needs the architecture known to apt: toolchains/install.sh.

set(FENU_SYSROOT "${PROJECT_BINARY_DIR}/sysroot")

function(fenu_unpack_target_packages)
  set(debs "${FENU_SYSROOT}/debs")
  file(MAKE_DIRECTORY "${debs}")
  set(packages "")
  foreach(package IN LISTS ARGN)
    list(APPEND packages "${package}:${FENU_DEB_ARCH}")
  endforeach()
  execute_process(COMMAND apt-get download ${packages} WORKING_DIRECTORY "${debs}"
                  RESULT_VARIABLE status ERROR_VARIABLE error OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot download ${packages}: ${error}\n"
                        "Is the architecture known to apt? toolchains/install.sh sets it up.")
  endif()
  file(GLOB archives "${debs}/*.deb")
  foreach(archive IN LISTS archives)
    execute_process(COMMAND dpkg-deb -x "${archive}" "${FENU_SYSROOT}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot unpack ${archive}")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${debs}")
endfunction()

set(fenu_target_packages zlib1g-dev)
if(FENU_TESTS)
  list(APPEND fenu_target_packages libgtest-dev)
endif()
string(JOIN "," fenu_target_packages_key ${fenu_target_packages})
if(NOT FENU_SYSROOT_PACKAGES STREQUAL fenu_target_packages_key)
  message(STATUS "Unpacking ${fenu_target_packages} for ${FENU_DEB_ARCH} into ${FENU_SYSROOT}")
  file(REMOVE_RECURSE "${FENU_SYSROOT}")
  fenu_unpack_target_packages(${fenu_target_packages})
  set(FENU_SYSROOT_PACKAGES "${fenu_target_packages_key}" CACHE INTERNAL "")
endif()

# Named where they lie: the multiarch directory is Debian's (i386-linux-gnu
# for the i686 compiler), which the compiler does not search.
file(GLOB fenu_sysroot_zlib "${FENU_SYSROOT}/usr/lib/*/libz.a")
set(FENU_ZLIB "${fenu_sysroot_zlib}" CACHE FILEPATH "The target's static zlib" FORCE)
file(GLOB fenu_sysroot_gtest "${FENU_SYSROOT}/usr/lib/*/cmake/GTest")
if(fenu_sysroot_gtest)
  set(GTest_DIR "${fenu_sysroot_gtest}" CACHE PATH "The target's GoogleTest" FORCE)
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${FENU_SYSROOT}")
include_directories(SYSTEM "${FENU_SYSROOT}/usr/include")
