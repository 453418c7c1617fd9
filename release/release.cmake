# The release: this build's stripped executable and, for every architecture
# in FENU_RELEASE_ARCHES (names of toolchains/*.cmake), a cross build's,
# each named as `uname -m` prints that machine, with their notices, the
# manual page, this project's own source, the libraries' sources the
# notices name, and one SHA256SUMS over them all, gathered in dist/, which
# holds nothing else: what to publish. The cross
# builds carry this build's payload byte for byte, packed once on the build
# machine. Included from the top-level build.

# A release's build for another architecture is given the digest of the
# release's settings (fenu_release_settings below), so that a change
# configures it again.
if(FENU_RELEASE_SETTINGS)
  message(STATUS "Built for a release, with its settings (${FENU_RELEASE_SETTINGS})")
endif()
include(release/library_sources.cmake)

# The artifact's name: NAME-src-VERSION-MACHINE-linux, or
# NAME-src-VERSION-MACHINE-windows.exe for Windows (`os`); `notices`, if
# given, is its notices' name: the same without .exe, then -notices.txt.
function(fenu_release_name out machine os)
  if(NOT os STREQUAL "windows")
    set(os linux)
  endif()
  set(stem "${FENU_PROGRAM}-${FENU_VERSION}-${machine}-${os}")
  if(os STREQUAL "windows")
    set(${out} "${stem}.exe" PARENT_SCOPE)
  else()
    set(${out} "${stem}" PARENT_SCOPE)
  endif()
  if(ARGC GREATER 3)
    set(${ARGV3} "${stem}-notices.txt" PARENT_SCOPE)
  endif()
endfunction()

# The commit of this project's source that the release is built from, which
# its notices name as the program's corresponding source, and its time:
# FENU_SOURCE_COMMIT and FENU_SOURCE_COMMIT_TIME if given (a build from a
# copy of the sources, such as an unpacked source archive, can give the
# original's), else what git says of the source directory.
set(FENU_SOURCE_COMMIT "" CACHE STRING
    "The commit of this project's source the build is made from, for the notices (default: from git)")
set(FENU_SOURCE_COMMIT_TIME "" CACHE STRING
    "That commit's time, in seconds since 1970 (default: from git)")
set(FENU_SOURCE_URL "" CACHE STRING
    "Where this project's source, which the release carries too, is published: named in the notices")
set(fenu_source_commit "${FENU_SOURCE_COMMIT}")
set(fenu_source_time "${FENU_SOURCE_COMMIT_TIME}")
if(fenu_source_commit STREQUAL "")
  set(fenu_source_commit "(not known: the source is not a git checkout)")
  if(GIT_FOUND)
    execute_process(COMMAND ${FENU_GIT_COMMAND} -C "${PROJECT_SOURCE_DIR}" show -s "--format=%H %ct"
                    RESULT_VARIABLE status OUTPUT_VARIABLE commit ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0 AND commit MATCHES "^([0-9a-f]+) ([0-9]+)$")
      set(fenu_source_commit "${CMAKE_MATCH_1}")
      if(fenu_source_time STREQUAL "")
        set(fenu_source_time "${CMAKE_MATCH_2}")
      endif()
    endif()
  endif()
endif()
if(NOT fenu_source_time MATCHES "^[0-9]*$")
  fenu_refuse(FENU_SOURCE_COMMIT_TIME "FENU_SOURCE_COMMIT_TIME must be whole seconds since 1970, "
              "not \"${fenu_source_time}\"")
endif()
file(WRITE "${PROJECT_BINARY_DIR}/source-commit.txt" "${fenu_source_commit}\n${fenu_source_time}\n")

# This project's source, as the release carries it for the notices' sake
# (release/source.cmake): in a checkout, the commit's files and nothing
# else, with the changes to them not committed in a patch beside it; in a
# copy, what git would track there. Named for this project and its commit,
# not for the product it carries, and unpacking into one directory of that
# name. Packed as `git archive` packs a commit, with the commit's id and
# time, on every build, and replaced only when it changed.
set(fenu_source_comment "")
string(REPEAT "[0-9a-f]" 40 fenu_commit_pattern)
if(fenu_source_commit MATCHES "^(${fenu_commit_pattern})$")
  set(fenu_source_comment "${CMAKE_MATCH_1}")
  string(SUBSTRING "${fenu_source_comment}" 0 12 fenu_source_short)
  set(fenu_source_stem "fenu-src-${fenu_source_short}")
else()
  set(fenu_source_stem "fenu-src")
endif()
set(FENU_RELEASE_SOURCE_NAME "${fenu_source_stem}-source.tar.gz")
set(FENU_RELEASE_SOURCE "${PROJECT_BINARY_DIR}/${FENU_RELEASE_SOURCE_NAME}")
set(FENU_RELEASE_SOURCE_PATCH "${PROJECT_BINARY_DIR}/${fenu_source_stem}-uncommitted.patch")
# The patch the notices name: a release's build for another architecture
# is given its parent's (FENU_SOURCE_PATCH), which the parent makes.
if(FENU_RELEASE_SETTINGS AND FENU_SOURCE_PATCH)
  set(fenu_notices_patch "${FENU_SOURCE_PATCH}")
  set(fenu_notices_patch_depends "${FENU_SOURCE_PATCH}.state")
else()
  set(fenu_notices_patch "${FENU_RELEASE_SOURCE_PATCH}")
  set(fenu_notices_patch_depends fenu-release-source "${FENU_RELEASE_SOURCE_PATCH}.state")
endif()
set(fenu_source_pack_time "${fenu_source_time}")
if(fenu_source_pack_time STREQUAL "")
  set(fenu_source_pack_time 0)
endif()
set(fenu_source_git "")
if(GIT_FOUND)
  set(fenu_source_git "${FENU_GIT_COMMAND}")
else()
  message(STATUS "git is not installed: this project's source in the release is the source "
                 "directory but for .git and its build directories, .gitignore unread")
endif()
add_custom_target(fenu-release-source
  COMMAND ${CMAKE_COMMAND} "-DSOURCE=${PROJECT_SOURCE_DIR}" "-DBUILD=${PROJECT_BINARY_DIR}"
          "-DOUT=${FENU_RELEASE_SOURCE}" "-DPATCH=${FENU_RELEASE_SOURCE_PATCH}"
          "-DTOP=${fenu_source_stem}" "-DPACK=${fenu_pack_tool}" "-DCOMMIT=${fenu_source_comment}"
          "-DCOMMENT=${fenu_source_comment}" "-DMTIME=${fenu_source_pack_time}"
          "-DGIT=${fenu_source_git}" -P "${PROJECT_SOURCE_DIR}/release/source.cmake"
  BYPRODUCTS "${FENU_RELEASE_SOURCE}" "${FENU_RELEASE_SOURCE_PATCH}.state"
  DEPENDS ${fenu_pack_tool_depends}
  COMMENT "Archiving this project's own source for the release"
  VERBATIM)

# The notices of the artifact linked as `map` records, into `out`
# (decide/notices.h: what they hold, and why), and the list of the
# libraries' source files they name beside it (OUT.sources), for dist/.
function(fenu_release_notices out artifact map link_target)
  fenu_one_argument(patch "${fenu_notices_patch}")
  add_custom_command(
    OUTPUT "${out}" "${out}.sources"
    COMMAND "${fenu_decide_tool}" notices "--out=${out}" "--sources-out=${out}.sources"
            "--map=${map}" "--build=${PROJECT_BINARY_DIR}" "--artifact=${artifact}"
            "--program=${FENU_PROGRAM}" "--name=${FENU_NAME}" "--version=${FENU_VERSION}"
            "--commit=${fenu_source_commit}" "--source-archive=${FENU_RELEASE_SOURCE_NAME}"
            "--source-url=${FENU_SOURCE_URL}" "--license=${PROJECT_SOURCE_DIR}/LICENSE"
            "--patch=${patch}" "--sysroot=${FENU_SYSROOT}" ${fenu_library_sources_options}
    DEPENDS ${link_target} ${fenu_decide_tool_depends} "${PROJECT_SOURCE_DIR}/LICENSE"
            ${fenu_notices_patch_depends}
    COMMENT "Writing the notices of ${artifact}"
    VERBATIM)
endfunction()

# The facts of an architecture of FENU_RELEASE_ARCHES (toolchains/facts.cmake),
# as `prefix`_FENU_MACHINE and so on; refused where there is no such
# toolchain file, or it is this build's own.
function(fenu_release_facts arch prefix)
  fenu_read_facts("${arch}" facts)
  if(facts_ERRORS)
    list(JOIN facts_ERRORS "; " errors)
    fenu_refuse(FENU_RELEASE_ARCHES "FENU_RELEASE_ARCHES names ${arch}: ${errors}. The "
                "architectures are: ${fenu_release_every_arch}")
  endif()
  if(arch STREQUAL FENU_ARCH)
    fenu_refuse(FENU_RELEASE_ARCHES "FENU_RELEASE_ARCHES names ${arch}, the architecture this "
                "build is for, whose executable it makes itself: leave it out")
  endif()
  foreach(name IN LISTS FENU_FACT_NAMES)
    set(${prefix}_${name} "${facts_${name}}" PARENT_SCOPE)
  endforeach()
endfunction()

# Whether the machine's Debian release (or the one the toolchain file names)
# has the architecture's packages; `reason` says why not, else is empty.
function(fenu_release_left_out reason arch)
  fenu_release_facts("${arch}" facts)
  set(deb_arch "${facts_FENU_DEB_ARCH}")
  set(suite "${facts_FENU_DEB_SUITE}")
  set(${reason} "" PARENT_SCOPE)
  if(deb_arch STREQUAL "")
    return()  # nothing of Debian's for the target: Windows
  endif()
  if(suite STREQUAL "")
    set(suite "-")
  endif()
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/toolchains/debian.sh" where "${deb_arch}" "${suite}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE from ERROR_VARIABLE error
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "FENU_RELEASE_ARCHES: cannot tell where ${arch}'s packages come from: ${error}")
  endif()
  set(${reason} "" PARENT_SCOPE)
  if(from MATCHES "^none: (.*)$")
    set(${reason} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endif()
endfunction()

fenu_release_name(FENU_RELEASE_NAME "${FENU_MACHINE}" "${FENU_OS}" fenu_release_notices_name)
set(FENU_RELEASE "${PROJECT_BINARY_DIR}/${FENU_RELEASE_NAME}")
set(FENU_RELEASE_NOTICES "${PROJECT_BINARY_DIR}/${fenu_release_notices_name}")
if(WIN32)
  # Linked stripped (-s): strip would write the time of stripping into the
  # PE header, where the link left zero.
  fenu_add_program(fenu-release-exe "${FENU_PAYLOAD_FILE}" "${FENU_STATIC_LINK};-s"
                   "${FENU_RELEASE_NAME}")
  string(REGEX REPLACE "\\.exe$" "" fenu_release_stem "${FENU_RELEASE_NAME}")
  set_target_properties(fenu-release-exe PROPERTIES OUTPUT_NAME "${fenu_release_stem}"
                        RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")
  target_link_options(fenu-release-exe PRIVATE "LINKER:-Map=${PROJECT_BINARY_DIR}/fenu-release-exe.map")
  fenu_release_notices("${FENU_RELEASE_NOTICES}" "${FENU_RELEASE_NAME}"
                       "${PROJECT_BINARY_DIR}/fenu-release-exe.map" fenu-release-exe)
  set(fenu_release_target fenu-release-exe)
else()
  # The release artifact is fenu-src stripped: its link is fenu-src's.
  fenu_release_notices("${FENU_RELEASE_NOTICES}" "${FENU_RELEASE_NAME}" "${FENU_SRC_MAP}" fenu-src)
  add_custom_command(
    OUTPUT "${FENU_RELEASE}"
    COMMAND ${CMAKE_COMMAND} "-DSTRIP=${CMAKE_STRIP}" -DIN=$<TARGET_FILE:fenu-src>
            "-DOUT=${FENU_RELEASE}" -P "${PROJECT_SOURCE_DIR}/release/strip.cmake"
    DEPENDS fenu-src "${PROJECT_SOURCE_DIR}/release/strip.cmake"
    VERBATIM)
  set(fenu_release_target "${FENU_RELEASE}")
endif()
# What dist/ holds, as made in the build directory.
set(fenu_release_paths "${FENU_RELEASE}" "${FENU_RELEASE_NOTICES}" "${FENU_MANUAL}"
                       "${FENU_RELEASE_SOURCE}")

# The Windows executables carry this build's payload too, unread by their
# own builds: it is checked here, once, against the Windows executable's
# rules, as this build checked it against its own.
function(fenu_release_windows_check out)
  set(${out} "" PARENT_SCOPE)
  if(NOT FENU_PAYLOAD_CHECK)
    return()
  endif()
  set(stamp "${PROJECT_BINARY_DIR}/payload-checked-for-windows")
  if(NOT TARGET fenu-payload-windows-check)
    fenu_payload_check_command(check "${FENU_PAYLOAD_FILE}" "the payload, for Windows" --windows)
    add_custom_command(OUTPUT "${stamp}" ${check} COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
                       DEPENDS "${FENU_PAYLOAD_FILE}" ${fenu_check_depends} VERBATIM)
    add_custom_target(fenu-payload-windows-check DEPENDS "${stamp}")
  endif()
  set(${out} fenu-payload-windows-check PARENT_SCOPE)
endfunction()

if(FENU_RELEASE_ARCHES)
  include(ExternalProject)
endif()
set(fenu_release_depends "")

# The settings each architecture's build is given, in an initial cache of
# their own: each value as it is, whatever it holds (";", which CMake would
# split a command's argument on, quotes, spaces), in brackets no value
# closes. Its digest goes on their command line, so that a changed setting
# configures them again.
function(fenu_release_settings out)
  set(text "")
  foreach(pair "CMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}" "FENU_TESTS=OFF" "FENU_WERROR=${FENU_WERROR}"
               "FENU_PAYLOAD=${FENU_PAYLOAD_FILE}" "FENU_PAYLOAD_CHECK=OFF"
               "FENU_PAYLOAD_CHECKED_BY_RELEASE=ON" "FENU_NAME=${FENU_NAME}"
               "FENU_VERSION=${FENU_VERSION}" "FENU_DESCRIPTION=${FENU_DESCRIPTION}"
               "FENU_COMPANY_NAME=${FENU_COMPANY_NAME}"
               "FENU_LEGAL_COPYRIGHT=${FENU_LEGAL_COPYRIGHT}"
               "FENU_SOURCE_COMMIT=${fenu_source_commit}"
               "FENU_SOURCE_COMMIT_TIME=${fenu_source_time}" "FENU_SOURCE_URL=${FENU_SOURCE_URL}"
               "FENU_ISAL=${FENU_ISAL}" "FENU_ISAL_SOURCE=${FENU_ISAL_SOURCE_DIR}"
               "FENU_DECIDE=${fenu_decide_tool}" "FENU_LIBRARY_SOURCES=${FENU_LIBRARY_SOURCES}"
               "FENU_SOURCE_PACKAGES=${FENU_SOURCE_PACKAGES}"
               "FENU_DOWNLOAD_TIMEOUT=${FENU_DOWNLOAD_TIMEOUT}"
               "FENU_SOURCE_PATCH=${FENU_RELEASE_SOURCE_PATCH}")
    string(FIND "${pair}" "=" at)
    string(SUBSTRING "${pair}" 0 ${at} name)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${pair}" ${at} -1 value)
    set(equals "=")
    while(value MATCHES "]${equals}]")
      string(APPEND equals "=")
    endwhile()
    string(APPEND text "set(${name} [${equals}[${value}]${equals}] CACHE STRING \"\" FORCE)\n")
  endforeach()
  set(file "${PROJECT_BINARY_DIR}/release-settings.cmake")
  file(WRITE "${file}" "${text}")
  string(SHA256 digest "${text}")
  set(${out} "-C${file}" "-DFENU_RELEASE_SETTINGS=${digest}" PARENT_SCOPE)
endfunction()
fenu_release_settings(fenu_release_settings)

include(release/signing.cmake)
# An architecture the machine's Debian release has no packages for is left
# out by name, with the reason: printed here, and by the release's checks.
# What the release publishes, for the manual: each architecture's name,
# this build's own first.
set(fenu_release_left_out "")
set(FENU_RELEASE_PUBLISHED "${FENU_ARCH}")
set(fenu_release_arches "${FENU_RELEASE_ARCHES}")
list(REMOVE_DUPLICATES fenu_release_arches)
foreach(arch IN LISTS fenu_release_arches)
  fenu_release_left_out(reason "${arch}")
  if(reason)
    message(WARNING "Leaving ${arch} out of the release: ${reason}")
    string(APPEND fenu_release_left_out "${arch}: ${reason}\n")
    continue()
  endif()
  list(APPEND FENU_RELEASE_PUBLISHED "${arch}")
  fenu_release_facts("${arch}" facts)
  set(machine "${facts_FENU_MACHINE}")
  set(os "${facts_FENU_OS}")
  fenu_library_sources_arch("${os}" "${facts_FENU_TRIPLET}")
  fenu_release_name(name "${machine}" "${os}" notices)
  set(checked "")
  if(os STREQUAL "windows")
    fenu_release_windows_check(checked)
    fenu_windows_version_numbers(numbers)  # refused here, not in the Windows build
  endif()
  set(dir "${PROJECT_BINARY_DIR}/release-${arch}")
  ExternalProject_Add(fenu-release-${arch}
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${dir}"
    # The payload is checked once, by this build, which made or took it.
    CMAKE_ARGS "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/toolchains/${arch}.cmake"
               ${fenu_release_settings}
    BUILD_COMMAND ${CMAKE_COMMAND} --build "${dir}" --target fenu-release-artifact
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    # Its notices name the libraries' sources prefetched, and this build's
    # patch of changes not committed.
    DEPENDS fenu-payload-file fenu-decide-tool fenu-library-sources-prefetch fenu-release-source
            ${checked}
    BUILD_BYPRODUCTS "${dir}/${name}" "${dir}/${notices}" "${dir}/${notices}.sources")
  if(os STREQUAL "windows" AND fenu_authenticode)
    # Signed on its way into the release (signing.cmake).
    fenu_release_windows_sign("${dir}/${name}" "${PROJECT_BINARY_DIR}/${name}" fenu-release-${arch})
    list(APPEND fenu_release_paths "${PROJECT_BINARY_DIR}/${name}")
  else()
    list(APPEND fenu_release_paths "${dir}/${name}")
  endif()
  list(APPEND fenu_release_paths "${dir}/${notices}")
  list(APPEND fenu_release_depends fenu-release-${arch})
endforeach()

file(WRITE "${PROJECT_BINARY_DIR}/release-left-out.txt" "${fenu_release_left_out}")
# And what it publishes, this build's own architecture first, for its checks.
list(JOIN FENU_RELEASE_PUBLISHED "\n" fenu_published)
file(WRITE "${PROJECT_BINARY_DIR}/release-published.txt" "${fenu_published}\n")
fenu_library_sources_add_prefetch()

# dist/: what the release publishes, and nothing else, with SHA256SUMS over
# it and, with a signing key, SHA256SUMS.asc: made whole beside it and put
# in its place with one rename (decide/dist.h), so that a build that fails,
# its signing included, leaves the last release as it was.
set(FENU_DIST "${PROJECT_BINARY_DIR}/dist")
set(FENU_SIGNING_KEY "" CACHE STRING
    "An OpenPGP key in the maintainer's gpg keyring: sign SHA256SUMS with it into SHA256SUMS.asc")
set(fenu_dist_sign "")
set(fenu_release_outputs "${FENU_DIST}/SHA256SUMS")
if(FENU_SIGNING_KEY)
  # A detached OpenPGP signature of SHA256SUMS, made by gpg with the
  # maintainer's keyring, so that receivers can check who made the release
  # as well as what it holds.
  find_program(FENU_GPG gpg)
  if(NOT FENU_GPG)
    fenu_refuse(FENU_SIGNING_KEY "FENU_SIGNING_KEY needs gpg: apt-get install gpg gpg-agent")
  endif()
  set(staged "${FENU_DIST}.new")
  fenu_one_argument(key "${FENU_SIGNING_KEY}")
  set(fenu_dist_sign --sign ${CMAKE_COMMAND} "-DOUT=${staged}/SHA256SUMS.asc"
      "-DWHAT=${FENU_DIST}/SHA256SUMS with ${key}" "-DTIMEOUT=${FENU_SIGNING_TIMEOUT}"
      -P "${PROJECT_SOURCE_DIR}/release/sign.cmake" -- "${FENU_GPG}" --batch --yes --armor
      --local-user "${key}" --output "${staged}/SHA256SUMS.asc.new"
      --detach-sign "${staged}/SHA256SUMS")
  list(APPEND fenu_release_outputs "${FENU_DIST}/SHA256SUMS.asc")
endif()
# The libraries' source files each artifact's notices name, and the patch
# of changes not committed, where there are any.
set(fenu_dist_sources "")
foreach(path IN LISTS fenu_release_paths)
  if(path MATCHES "-notices\\.txt$")
    list(APPEND fenu_dist_sources --sources "${path}.sources")
  endif()
endforeach()
add_custom_command(
  OUTPUT ${fenu_release_outputs}
  COMMAND "${fenu_decide_tool}" dist "${FENU_DIST}" ${fenu_release_paths} ${fenu_dist_sources}
          --if-exists "${FENU_RELEASE_SOURCE_PATCH}" ${fenu_dist_sign}
  DEPENDS ${fenu_release_paths} ${fenu_release_target} ${fenu_release_depends} fenu-release-source
          "${FENU_RELEASE_SOURCE_PATCH}.state" ${fenu_decide_tool_depends}
          "${PROJECT_SOURCE_DIR}/release/sign.cmake"
  COMMENT "Gathering the release in ${FENU_DIST}"
  VERBATIM)

# This build's artifact alone (what a cross build of the release makes), and
# the whole release.
add_custom_target(fenu-release-artifact DEPENDS ${fenu_release_target} "${FENU_RELEASE_NOTICES}")
add_custom_target(release ALL DEPENDS ${fenu_release_outputs})

# The release's own checks, run by `cmake --workflow --preset release`: of
# the release this build made, against its own settings and payload.
if(FENU_RELEASE_ARCHES)
  enable_testing()
  fenu_windows_copyright(fenu_copyright)
  # The sizes the documentation gives are of the stand-in tree, as the
  # default settings pack it.
  set(fenu_stand_in no)
  if(FENU_TREE STREQUAL "${PROJECT_SOURCE_DIR}/stand-in-tree" AND NOT FENU_PAYLOAD
     AND NOT FENU_GIT_REF AND NOT FENU_COMMENT AND FENU_PAYLOAD_MTIME STREQUAL "1789988260")
    set(fenu_stand_in yes)
  endif()
  add_test(NAME release_artifacts
           COMMAND ${CMAKE_COMMAND} -E env "FENU_STAND_IN=${fenu_stand_in}"
                   "FENU_LIBRARY_SOURCES=${FENU_LIBRARY_SOURCES}"
                   bash "${PROJECT_SOURCE_DIR}/release/artifacts_test.sh" "${PROJECT_SOURCE_DIR}"
                   "${PROJECT_BINARY_DIR}" "${FENU_PAYLOAD_FILE}" "${FENU_NAME}" "${FENU_VERSION}"
                   "${fenu_copyright}" "${FENU_COMPANY_NAME}")
  if(FENU_SIGNING_KEY OR fenu_authenticode)
    add_test(NAME release_signatures
             COMMAND bash "${PROJECT_SOURCE_DIR}/release/signatures_test.sh" "${FENU_DIST}"
                     "${PROJECT_BINARY_DIR}" "${fenu_check_signed}" "${FENU_SIGNING_KEY}"
                     "${FENU_WINDOWS_SIGNING_CERT}" "${FENU_WINDOWS_TIMESTAMP_URL}"
                     "${FENU_WINDOWS_TIMESTAMP_CA}")
  else()
    fenu_add_skipped_test(release_signatures "the release is not signed (FENU_SIGNING_KEY, "
                          "FENU_WINDOWS_SIGNING_CERT)")
  endif()
  add_test(NAME release_reproducible
           COMMAND bash "${PROJECT_SOURCE_DIR}/release/reproducible_test.sh" "${PROJECT_SOURCE_DIR}"
                   "${PROJECT_BINARY_DIR}" ${FENU_RELEASE_ARCHES})
  set_tests_properties(release_reproducible PROPERTIES TIMEOUT 3000)
endif()
