# The release: this build's stripped executable and, for every architecture
# in FENU_RELEASE_ARCHES (names of toolchains/*.cmake), a cross build's,
# each named as `uname -m` prints that machine, and one SHA256SUMS over them
# all. The cross builds carry this build's payload byte for byte, packed
# once on the build machine. Included from the top-level build.

set(FENU_RELEASE_ARCHES "" CACHE STRING
    "Architectures (toolchains/NAME.cmake) to build release executables for, beside this build's")

function(fenu_release_name out machine)
  set(${out} "fenu-src-${FENU_VERSION}-${machine}-linux" PARENT_SCOPE)
endfunction()

# What `uname -m` prints on the machine a toolchain file is for.
function(fenu_toolchain_machine out arch)
  set(file "${PROJECT_SOURCE_DIR}/toolchains/${arch}.cmake")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "FENU_RELEASE_ARCHES: no toolchain file toolchains/${arch}.cmake")
  endif()
  file(STRINGS "${file}" line REGEX "^set\\(FENU_MACHINE ")
  string(REGEX REPLACE "^set\\(FENU_MACHINE ([^)]+)\\)$" "\\1" machine "${line}")
  set(${out} "${machine}" PARENT_SCOPE)
endfunction()

fenu_release_name(FENU_RELEASE_NAME "${FENU_MACHINE}")
set(FENU_RELEASE "${PROJECT_BINARY_DIR}/${FENU_RELEASE_NAME}")
add_custom_command(
  OUTPUT "${FENU_RELEASE}"
  COMMAND ${CMAKE_COMMAND} "-DSTRIP=${CMAKE_STRIP}" -DIN=$<TARGET_FILE:fenu-src>
          "-DOUT=${FENU_RELEASE}" -P "${PROJECT_SOURCE_DIR}/release/strip.cmake"
  DEPENDS fenu-src "${PROJECT_SOURCE_DIR}/release/strip.cmake"
  VERBATIM)
set(fenu_release_files "${FENU_RELEASE_NAME}")

if(FENU_RELEASE_ARCHES)
  include(ExternalProject)
endif()
foreach(arch IN LISTS FENU_RELEASE_ARCHES)
  fenu_toolchain_machine(machine "${arch}")
  fenu_release_name(name "${machine}")
  set(dir "${PROJECT_BINARY_DIR}/release-${arch}")
  ExternalProject_Add(fenu-release-${arch}
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${dir}"
    CMAKE_ARGS "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/toolchains/${arch}.cmake"
               "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}" -DFENU_TESTS=OFF
               "-DFENU_WERROR=${FENU_WERROR}" "-DFENU_PAYLOAD=${FENU_PAYLOAD_FILE}"
               "-DFENU_NAME=${FENU_NAME}" "-DFENU_VERSION=${FENU_VERSION}"
    BUILD_COMMAND ${CMAKE_COMMAND} --build "${dir}" --target fenu-release-artifact
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    DEPENDS fenu-payload-file
    BUILD_BYPRODUCTS "${dir}/${name}")
  add_custom_command(
    OUTPUT "${PROJECT_BINARY_DIR}/${name}"
    COMMAND ${CMAKE_COMMAND} -E copy "${dir}/${name}" "${PROJECT_BINARY_DIR}/${name}"
    DEPENDS fenu-release-${arch} "${dir}/${name}"
    VERBATIM)
  list(APPEND fenu_release_files "${name}")
endforeach()

list(TRANSFORM fenu_release_files PREPEND "${PROJECT_BINARY_DIR}/" OUTPUT_VARIABLE fenu_release_paths)
add_custom_command(
  OUTPUT "${PROJECT_BINARY_DIR}/SHA256SUMS"
  COMMAND ${CMAKE_COMMAND} "-DDIR=${PROJECT_BINARY_DIR}" "-DFILES=${fenu_release_files}"
          -P "${PROJECT_SOURCE_DIR}/release/checksums.cmake"
  DEPENDS ${fenu_release_paths} "${PROJECT_SOURCE_DIR}/release/checksums.cmake"
  VERBATIM)
# This build's artifact alone (what a cross build of the release makes), and
# the whole release.
add_custom_target(fenu-release-artifact DEPENDS "${FENU_RELEASE}")
add_custom_target(release ALL DEPENDS "${PROJECT_BINARY_DIR}/SHA256SUMS")

# The release's own checks, run by `cmake --workflow --preset release`.
if(FENU_RELEASE_ARCHES)
  enable_testing()
  add_test(NAME release_artifacts
           COMMAND bash "${PROJECT_SOURCE_DIR}/release/artifacts_test.sh" "${PROJECT_SOURCE_DIR}"
                   "${PROJECT_BINARY_DIR}" "${FENU_PAYLOAD_FILE}")
  add_test(NAME release_reproducible
           COMMAND bash "${PROJECT_SOURCE_DIR}/release/reproducible_test.sh" "${PROJECT_SOURCE_DIR}"
                   "${PROJECT_BINARY_DIR}" ${FENU_RELEASE_ARCHES})
  set_tests_properties(release_reproducible PROPERTIES TIMEOUT 3000)
endif()
