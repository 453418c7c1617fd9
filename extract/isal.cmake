# Which inflater the executable links: ISA-L's (Intel's Intelligent Storage
# Acceleration Library, Debian's libisal) where its assembly makes it
# faster than zlib (the toolchain file names ISA-L's processor,
# FENU_ISAL_CPU: x86-64, aarch64), else zlib's. Debian ships ISA-L as a
# shared library only, so it is built here, as a static one, from Debian's
# own source package of the machine's release (toolchains/debian.sh source,
# which downloads it with a deb-src entry of its own). Included from
# extract/CMakeLists.txt; sets FENU_INFLATER (zlib or isal) and, for isal,
# the target fenu-isal-lib with its headers and archive.
#
# FENU_ISAL: AUTO (ISA-L where it is faster and its source can be had, else
# zlib, saying why), ON (ISA-L where it is faster, or the configuration
# fails saying why it cannot be built), OFF (zlib everywhere).

# A release requires it, unless told otherwise.
set(fenu_isal_default AUTO)
if(FENU_RELEASE)
  set(fenu_isal_default ON)
endif()
set(FENU_ISAL ${fenu_isal_default} CACHE STRING "Link ISA-L's inflater where it beats zlib's: AUTO, ON or OFF")
set_property(CACHE FENU_ISAL PROPERTY STRINGS AUTO ON OFF)
# The environment's FENU_ISAL_SOURCE, where set, is the default: so that
# many builds on one machine (CI's, the tests' own) download it once.
set(FENU_ISAL_SOURCE "$ENV{FENU_ISAL_SOURCE}" CACHE STRING
    "An unpacked source of Debian's libisal to build ISA-L from (default: downloaded by the build)")

# Sets `out` to isal or zlib; for zlib, `why`, and `wanted` true when ISA-L
# would have been faster here.
function(fenu_isal_decide out why wanted)
  set(${out} zlib PARENT_SCOPE)
  set(${wanted} FALSE PARENT_SCOPE)
  if(NOT FENU_ISAL MATCHES "^(AUTO|ON|OFF)$")
    fenu_refuse(FENU_ISAL "FENU_ISAL must be AUTO, ON or OFF, not \"${FENU_ISAL}\"")
  endif()
  if(FENU_ISAL STREQUAL "OFF")
    set(${why} "FENU_ISAL is OFF" PARENT_SCOPE)
    return()
  endif()
  # Where its assembly makes it faster than zlib; elsewhere it is plain C.
  # Windows keeps zlib: there, making the files takes the time, and ISA-L
  # would add two thirds to the executable for no gain measured
  # (docs/performance.md).
  if(FENU_ISAL_CPU STREQUAL "")
    set(${why} "ISA-L is no faster than zlib for ${FENU_MACHINE} ${CMAKE_SYSTEM_NAME}" PARENT_SCOPE)
    return()
  endif()
  set(${wanted} TRUE PARENT_SCOPE)
  find_program(FENU_MAKE make)
  if(NOT FENU_MAKE)
    set(${why} "make, which builds ISA-L, is not installed (Debian package make)" PARENT_SCOPE)
    return()
  endif()
  if(FENU_ISAL_CPU STREQUAL "x86_64")
    find_program(FENU_NASM nasm)
    if(NOT FENU_NASM)
      set(${why} "nasm, which ISA-L's x86-64 assembly needs, is not installed (Debian package nasm)"
          PARENT_SCOPE)
      return()
    endif()
  endif()
  set(source "${FENU_ISAL_SOURCE}")
  if(source STREQUAL "")
    set(source "${PROJECT_BINARY_DIR}/isal/source")
    if(NOT EXISTS "${source}/Makefile.unx")
      execute_process(COMMAND "${PROJECT_SOURCE_DIR}/toolchains/debian.sh" source libisal
                              "${PROJECT_BINARY_DIR}/isal"
                      RESULT_VARIABLE status OUTPUT_VARIABLE version ERROR_VARIABLE error
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
      if(NOT status EQUAL 0)
        set(${why} "Debian's source package libisal cannot be had here: ${error}" PARENT_SCOPE)
        return()
      endif()
      file(WRITE "${PROJECT_BINARY_DIR}/isal/version.txt" "${version}\n")
    endif()
  endif()
  if(NOT EXISTS "${source}/Makefile.unx" OR NOT EXISTS "${source}/debian/changelog")
    set(${why} "${source} is no unpacked source of Debian's libisal" PARENT_SCOPE)
    return()
  endif()
  set(FENU_ISAL_SOURCE_DIR "${source}" PARENT_SCOPE)
  set(${out} isal PARENT_SCOPE)
endfunction()

fenu_isal_decide(FENU_INFLATER fenu_isal_why fenu_isal_wanted)
if(FENU_INFLATER STREQUAL "zlib")
  if(FENU_ISAL STREQUAL "ON" AND fenu_isal_wanted)
    fenu_refuse(FENU_ISAL "FENU_ISAL is ON, and ISA-L cannot be built: ${fenu_isal_why}")
  endif()
  message(STATUS "Inflating with zlib: ${fenu_isal_why}")
  return()
endif()

message(STATUS "Inflating with ISA-L, built from Debian's source package libisal in "
               "${FENU_ISAL_SOURCE_DIR}")

# Built as the rest of the program is: optimised, position-independent,
# hardened; no debugging information and no path of the build machine in
# it. Its Makefile.unx builds in its source tree, so the build works in a
# copy of its own.
set(fenu_isal_dir "${PROJECT_BINARY_DIR}/isal/build")
set(fenu_isal_cflags -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wall -ffunction-sections
    -fdata-sections -ffile-prefix-map=${fenu_isal_dir}/= ${fenu_arch_hardening_found})
list(APPEND fenu_isal_cflags -fPIE)
# Under the sanitizers, its C is checked for memory errors too (its
# assembly cannot be); under the fuzzer, its branches guide the inputs.
if(FENU_SANITIZE OR FENU_FUZZ)
  list(REMOVE_ITEM fenu_isal_cflags -D_FORTIFY_SOURCE=2)
  list(APPEND fenu_isal_cflags -fsanitize=address -fno-omit-frame-pointer)
endif()
if(FENU_FUZZ)
  list(APPEND fenu_isal_cflags -fsanitize=fuzzer-no-link)
endif()
string(JOIN " " fenu_isal_cflags ${fenu_isal_cflags})
# Its make.inc takes each target's flags as CFLAGS_<arch>, x86-64's assembly
# by nasm with an empty arch.
if(FENU_ISAL_CPU STREQUAL "x86_64")
  set(fenu_isal_make host_cpu=x86_64 arch= "AS=${FENU_NASM}" "CFLAGS_=${fenu_isal_cflags}")
else()
  set(fenu_isal_make host_cpu=${FENU_ISAL_CPU} arch=${FENU_ISAL_CPU}
      "CFLAGS_${FENU_ISAL_CPU}=${fenu_isal_cflags}")
endif()
cmake_host_system_information(RESULT fenu_isal_jobs QUERY NUMBER_OF_LOGICAL_CORES)
include(ExternalProject)
ExternalProject_Add(fenu-isal
  SOURCE_DIR "${FENU_ISAL_SOURCE_DIR}"
  BINARY_DIR "${fenu_isal_dir}"
  # A fresh copy whenever the settings change, so that every object is
  # built with them.
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E rm -rf "${fenu_isal_dir}"
            COMMAND ${CMAKE_COMMAND} -E copy_directory "${FENU_ISAL_SOURCE_DIR}" "${fenu_isal_dir}"
            COMMAND ${CMAKE_COMMAND} -E echo "ISA-L built with: ${fenu_isal_make}"
  # Its programs (and their probe for threads) are not built.
  BUILD_COMMAND "${FENU_MAKE}" -j${fenu_isal_jobs} -f Makefile.unx units=igzip "CC=${CMAKE_C_COMPILER}" "AR=${CMAKE_AR}"
                ${fenu_isal_make} have_threads= lib
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS "${fenu_isal_dir}/bin/isa-l.a")
add_library(fenu-isal-lib STATIC IMPORTED GLOBAL)
set_target_properties(fenu-isal-lib PROPERTIES IMPORTED_LOCATION "${fenu_isal_dir}/bin/isa-l.a")
file(MAKE_DIRECTORY "${FENU_ISAL_SOURCE_DIR}/include")
target_include_directories(fenu-isal-lib INTERFACE "${FENU_ISAL_SOURCE_DIR}/include")
add_dependencies(fenu-isal-lib fenu-isal)
# Its inflate refers to functions of its compressor's object file, for
# zlib streams and gzip headers, which raw deflate never reaches:
# isal_unused.c stands in for them (weakly, so that a version needing more
# of that file links it whole), linked as objects wherever the library is,
# so that the order of the link cannot leave them out.
add_library(fenu-isal-unused OBJECT isal_unused.c)
target_include_directories(fenu-isal-unused PRIVATE "${FENU_ISAL_SOURCE_DIR}/include")
set_property(TARGET fenu-isal-lib APPEND PROPERTY INTERFACE_LINK_LIBRARIES
             "$<TARGET_OBJECTS:fenu-isal-unused>")
# What the notices name for it: Debian's source package, its changelog
# (whose first entry the notices take its version from) and its copyright
# file (decide/notices.cc).
file(WRITE "${PROJECT_BINARY_DIR}/isal/notice.txt"
     "libisal\t${FENU_ISAL_SOURCE_DIR}/debian/changelog\t"
     "${FENU_ISAL_SOURCE_DIR}/debian/copyright\n")
