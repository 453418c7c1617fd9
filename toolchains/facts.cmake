# What each toolchain file (toolchains/NAME.cmake, NAME being the
# architecture's name in FENU_RELEASE_ARCHES and in the test-NAME presets)
# states of its architecture, and reading it. The build, the release and
# their checks take these facts from the toolchain files and from nowhere
# else; toolchains/architectures_test.py holds the presets and the
# documentation's tables to them.
#
# Every toolchain file sets, then includes cross.cmake (Linux) or
# windows.cmake (Windows):
#   FENU_OS           linux or windows
#   FENU_MACHINE      what `uname -m` prints on such a machine (for Windows,
#                     the processor): the artifact's name
#   FENU_TRIPLET      the GNU triplet of Debian's cross compiler
#   FENU_DEB_COMPILER Debian's package of that compiler
#   FENU_DEB_EMULATOR Debian's package that runs its programs here
#   FENU_RUNS_ON      (optional) what else runs the executable, where its
#                     name does not say (the manual's list)
# for Linux:
#   FENU_DEB_ARCH     Debian's name of the architecture (for its -dev packages)
#   FENU_DEB_SUITE    (optional) the Debian release its packages come from
#                     where the machine's own has none (toolchains/debian.sh)
#   FENU_ELF_MACHINE  the machine `readelf -h` names in its executables
#   FENU_LINK         static-pie, where the C library of every Debian release
#                     this builds on links static-pie (then required), or
#                     static (static-pie only where the C library has it)
#   FENU_HARDENING    (optional) the compiler flags the architecture adds to
#                     the hardening every one has, as Debian builds it
#   FENU_ISAL_CPU     (optional) ISA-L's host_cpu, where its assembly makes
#                     it faster than zlib: the executable inflates with
#                     ISA-L (extract/isal.cmake); without, with zlib
#   FENU_QEMU         the qemu-user emulator that runs its programs here
# for Windows:
#   FENU_PE_FORMAT    objdump's name of its executables' format
#   FENU_HIGH_ENTROPY_VA  ON where ASLR takes the whole 64-bit address space
#   FENU_WINE         wine's loader for its programs
#
# A toolchain file is read for its facts alone with FENU_FACTS_ONLY set:
# cross.cmake and windows.cmake then stop before setting anything up.
#
# As a script, prints every architecture's facts, one to a line, the
# architecture, the fact's name and its value separated by tabs (a list's
# items by spaces), or fails naming every file that states them wrong:
#   cmake -P toolchains/facts.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

set(FENU_FACT_NAMES FENU_OS FENU_MACHINE FENU_TRIPLET FENU_DEB_COMPILER FENU_DEB_EMULATOR
    FENU_RUNS_ON FENU_DEB_ARCH FENU_DEB_SUITE FENU_ELF_MACHINE FENU_LINK FENU_HARDENING
    FENU_ISAL_CPU FENU_QEMU FENU_PE_FORMAT FENU_HIGH_ENTROPY_VA FENU_WINE)
set(fenu_facts_required_linux FENU_OS FENU_MACHINE FENU_TRIPLET FENU_DEB_COMPILER
    FENU_DEB_EMULATOR FENU_DEB_ARCH FENU_ELF_MACHINE FENU_LINK FENU_QEMU)
set(fenu_facts_required_windows FENU_OS FENU_MACHINE FENU_TRIPLET FENU_DEB_COMPILER
    FENU_DEB_EMULATOR FENU_PE_FORMAT FENU_HIGH_ENTROPY_VA FENU_WINE)
set(fenu_facts_linux_only FENU_DEB_ARCH FENU_DEB_SUITE FENU_ELF_MACHINE FENU_LINK FENU_HARDENING
    FENU_ISAL_CPU FENU_QEMU)
set(fenu_facts_windows_only FENU_PE_FORMAT FENU_HIGH_ENTROPY_VA FENU_WINE)
set(FENU_TOOLCHAINS_DIR "${CMAKE_CURRENT_LIST_DIR}")
# The files here that every toolchain file shares, which are none.
set(fenu_toolchains_shared cross facts sysroot windows)

# The architectures: the name of every toolchain file, in order.
function(fenu_architectures out)
  file(GLOB files RELATIVE "${FENU_TOOLCHAINS_DIR}" "${FENU_TOOLCHAINS_DIR}/*.cmake")
  list(SORT files)
  set(names "")
  foreach(file IN LISTS files)
    string(REGEX REPLACE "\\.cmake$" "" name "${file}")
    if(NOT name IN_LIST fenu_toolchains_shared)
      list(APPEND names "${name}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The facts of `arch` as `prefix`_FENU_OS and so on, and `prefix`_ERRORS:
# what its file states wrong, or that there is no such file (empty when
# all is well).
function(fenu_read_facts arch prefix)
  set(file "${FENU_TOOLCHAINS_DIR}/${arch}.cmake")
  set(errors "")
  foreach(name IN LISTS FENU_FACT_NAMES)
    unset(${name})
  endforeach()
  if(NOT EXISTS "${file}")
    list(APPEND errors "there is no toolchain file toolchains/${arch}.cmake")
  else()
    set(FENU_FACTS_ONLY ON)
    include("${file}")
    if(FENU_OS STREQUAL "linux" OR FENU_OS STREQUAL "windows")
      foreach(name IN LISTS fenu_facts_required_${FENU_OS})
        if("${${name}}" STREQUAL "")
          list(APPEND errors "toolchains/${arch}.cmake sets no ${name}")
        endif()
      endforeach()
      if(FENU_OS STREQUAL "linux")
        set(foreign ${fenu_facts_windows_only})
      else()
        set(foreign ${fenu_facts_linux_only})
      endif()
      foreach(name IN LISTS foreign)
        if(NOT "${${name}}" STREQUAL "")
          list(APPEND errors "toolchains/${arch}.cmake sets ${name}, which is no fact of ${FENU_OS}")
        endif()
      endforeach()
    else()
      list(APPEND errors "toolchains/${arch}.cmake sets FENU_OS to \"${FENU_OS}\", not linux or windows")
    endif()
    if(FENU_OS STREQUAL "linux" AND NOT FENU_LINK MATCHES "^(static-pie|static)$")
      list(APPEND errors "toolchains/${arch}.cmake sets FENU_LINK to \"${FENU_LINK}\", not static-pie or static")
    endif()
    if(FENU_OS STREQUAL "windows" AND NOT FENU_HIGH_ENTROPY_VA MATCHES "^(ON|OFF)$")
      list(APPEND errors "toolchains/${arch}.cmake sets FENU_HIGH_ENTROPY_VA to \"${FENU_HIGH_ENTROPY_VA}\", not ON or OFF")
    endif()
    foreach(name IN LISTS FENU_FACT_NAMES)
      if("${${name}}" MATCHES "[\t\n]")
        list(APPEND errors "toolchains/${arch}.cmake's ${name} holds a tab or a line break")
      endif()
    endforeach()
  endif()
  foreach(name IN LISTS FENU_FACT_NAMES)
    set(${prefix}_${name} "${${name}}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_ERRORS "${errors}" PARENT_SCOPE)
endfunction()

# The architecture of the machine the build runs on, by Debian's name for
# it (dpkg's), else by what `uname -m` prints; empty where no toolchain
# file is for it.
function(fenu_native_architecture out)
  set(deb_arch "")
  find_program(FENU_DPKG dpkg)
  if(FENU_DPKG)
    execute_process(COMMAND "${FENU_DPKG}" --print-architecture OUTPUT_VARIABLE deb_arch
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  fenu_architectures(arches)
  set(${out} "" PARENT_SCOPE)
  foreach(arch IN LISTS arches)
    fenu_read_facts("${arch}" facts)
    if(NOT facts_FENU_OS STREQUAL "linux")
      continue()
    endif()
    if((NOT deb_arch STREQUAL "" AND facts_FENU_DEB_ARCH STREQUAL deb_arch)
       OR (deb_arch STREQUAL "" AND facts_FENU_MACHINE STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR))
      set(${out} "${arch}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  fenu_architectures(arches)
  set(table "")
  set(errors "")
  set(seen "")
  foreach(arch IN LISTS arches)
    fenu_read_facts("${arch}" facts)
    list(APPEND errors ${facts_ERRORS})
    # The release names its artifacts by machine and system: no two alike.
    set(key "${facts_FENU_MACHINE}-${facts_FENU_OS}")
    if(key IN_LIST seen)
      list(APPEND errors "toolchains/${arch}.cmake is for ${facts_FENU_MACHINE} ${facts_FENU_OS}, as another toolchain file is")
    endif()
    list(APPEND seen "${key}")
    foreach(name IN LISTS FENU_FACT_NAMES)
      if(NOT "${facts_${name}}" STREQUAL "")
        string(REPLACE ";" " " value "${facts_${name}}")
        string(APPEND table "${arch}\t${name}\t${value}\n")
      endif()
    endforeach()
  endforeach()
  if(errors)
    list(JOIN errors "\n" errors)
    message(FATAL_ERROR "${errors}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo_append "${table}")
endif()
