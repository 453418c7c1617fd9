# The payload: packing the source tree (or taking a ready payload, or a git
# tag's archive), checking it, and laying it into executables. Included
# from the top-level build.

add_library(fenu-tar-writer STATIC payload/tar_writer.cc payload/gzip_writer.cc)
target_include_directories(fenu-tar-writer PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(fenu-tar-writer PUBLIC ${FENU_ZLIB})

# A payload file on disk, for the tools that read one.
add_library(fenu-payload STATIC ${FENU_MAPPED_FILE_SOURCE})
target_include_directories(fenu-payload PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(fenu-payload PUBLIC fenu-files)
target_compile_options(fenu-payload PRIVATE ${FENU_PRODUCT_OPTIONS})

# The build's tools, for a build machine: a Windows build takes them from a
# build for the machine it runs on, like any cross build.
if(NOT WIN32)
  # SHA-1, for git's object ids, from libmd (Debian libmd-dev): the pack step
  # needs it, the executable does not.
  find_library(FENU_LIBMD NAMES libmd.a REQUIRED)
  add_executable(fenu-pack payload/pack.cc payload/tree.cc payload/file_sink.cc payload/git.cc
                 payload/git_archive.cc payload/promisor.cc)
  # The tar reader reads what git archive writes, for a tag with submodules.
  target_link_libraries(fenu-pack PRIVATE fenu-tar-writer fenu-extract fenu-payload ${FENU_LIBMD})
  target_link_options(fenu-pack PRIVATE ${FENU_TOOL_LINK})

  add_executable(fenu-check-payload payload/check_main.cc payload/check.cc)
  target_link_libraries(fenu-check-payload PRIVATE fenu-extract fenu-payload)
  target_link_options(fenu-check-payload PRIVATE ${FENU_TOOL_LINK})
endif()

set(FENU_PAYLOAD_FILE "${PROJECT_BINARY_DIR}/payload.tar.gz")

# The build's tools run on the build machine. A cross build makes its own
# with a build of this project for the build machine (in host/), never the
# target's: the payload is then the same bytes whatever the target. What
# runs a tool depends on its file, so that a changed tool (a changed name
# rule, say) runs again on the payload. A release's own builds for other
# machines carry a payload already checked: they never build the tools.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(fenu_host "${PROJECT_BINARY_DIR}/host")
  ExternalProject_Add(fenu-host-tools
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${fenu_host}"
    # Tools of the build: zlib's inflater is quick enough for the check.
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DFENU_TESTS=OFF -DFENU_ISAL=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build "${fenu_host}" --target fenu-pack fenu-check-payload
    BUILD_ALWAYS ON
    EXCLUDE_FROM_ALL ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${fenu_host}/fenu-pack" "${fenu_host}/fenu-check-payload")
  set(fenu_pack_tool "${fenu_host}/fenu-pack")
  set(fenu_check_tool "${fenu_host}/fenu-check-payload")
  set(fenu_pack_tool_depends fenu-host-tools "${fenu_pack_tool}")
  set(fenu_check_tool_depends fenu-host-tools "${fenu_check_tool}")
else()
  set(fenu_pack_tool $<TARGET_FILE:fenu-pack>)
  set(fenu_check_tool $<TARGET_FILE:fenu-check-payload>)
  # An executable target among DEPENDS is its file, too.
  set(fenu_pack_tool_depends fenu-pack)
  set(fenu_check_tool_depends fenu-check-payload)
endif()
set(fenu_pack_depends ${fenu_pack_tool_depends})
set(fenu_check_depends ${fenu_check_tool_depends})
if(FENU_PAYLOAD AND NOT FENU_PAYLOAD_CHECK)
  # A ready payload, carried unread: no tool runs on it.
  set(fenu_pack_depends "")
  set(fenu_check_depends "")
endif()
list(APPEND fenu_pack_depends "${PROJECT_SOURCE_DIR}/payload/pack.cmake")
if(FENU_PAYLOAD_CHECK)
  list(APPEND fenu_check_depends "${PROJECT_SOURCE_DIR}/payload/check.cmake")
endif()

# Every payload the build carries is read first through the executable's
# own readers and name rules (payload/check.cc), so that none it would
# refuse, or would write otherwise than it is, is shipped: a Windows
# executable's with Windows' rules. `file` is checked; `what` names it in
# the message; ARGN may hold the rules' option (--windows). The command's
# DEPENDS are fenu_check_depends. What the executable refuses when it runs
# cannot be carried by any setting: the message says what can be done.
function(fenu_payload_check_command out file what)
  set(${out} "" PARENT_SCOPE)
  set(rules ${ARGN})
  if(WIN32 AND NOT rules)
    set(rules --windows)
  endif()
  if(rules STREQUAL "--windows" AND FENU_RELEASE_ARCHES)
    set(way_out "This tree cannot be carried to Windows as it is: leave windows-x86_64 and "
                "windows-i686 out of FENU_RELEASE_ARCHES to release it for Linux alone.")
  elseif(rules STREQUAL "--windows")
    set(way_out "This tree cannot be carried to Windows as it is.")
  else()
    set(way_out "The executable would stop there when it runs, whatever the settings: the tree "
                "must change for it to be carried.")
  endif()
  string(JOIN "" way_out ${way_out})
  fenu_one_argument(file "${file}")
  fenu_one_argument(what "${what}")
  if(FENU_PAYLOAD_CHECK)
    set(${out} COMMAND ${CMAKE_COMMAND} "-DCHECK=${fenu_check_tool}" "-DRULES=${rules}"
                       "-DDESTINATION=${FENU_NAME}-source" "-DPAYLOAD=${file}" "-DWHAT=${what}"
                       "-DWAY_OUT=${way_out}"
                       -P "${PROJECT_SOURCE_DIR}/payload/check.cmake"
        PARENT_SCOPE)
  endif()
endfunction()

# A file the build reads but does not make (a ready payload, a signing
# certificate) is known to it through a stamp of what it holds, rewritten on
# every build but only when that changed: what depends on the stamp runs
# again exactly then, whatever the file's times say (cp -p, tar x, a
# restored backup). With IDENTITY the stamp records the file's identity
# (device, inode, size and times, the change time included) instead of its
# content, for a file the build must not read, such as a private key.
function(fenu_file_stamp target stamp file)
  cmake_parse_arguments(PARSE_ARGV 3 arg "IDENTITY" "" "")
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND} "-DFILE=${file}" "-DSTAMP=${stamp}" "-DIDENTITY=${arg_IDENTITY}"
            -P "${PROJECT_SOURCE_DIR}/payload/stamp.cmake"
    BYPRODUCTS "${stamp}"
    VERBATIM)
endfunction()

# The payload is made (packed, taken or archived) into `packed`, then
# checked and put in place as payload.tar.gz, its bytes unchanged: the
# check runs again whenever the payload or the check itself changed, the
# pack only when what it packs or packs with did.
set(fenu_packed "${PROJECT_BINARY_DIR}/payload-unchecked.tar.gz")
if(FENU_PAYLOAD)
  if(NOT EXISTS "${FENU_PAYLOAD}")
    fenu_refuse(FENU_PAYLOAD "FENU_PAYLOAD: ${FENU_PAYLOAD} does not exist")
  elseif(IS_DIRECTORY "${FENU_PAYLOAD}")
    fenu_refuse(FENU_PAYLOAD "FENU_PAYLOAD: ${FENU_PAYLOAD} is a directory, not a payload.tar.gz")
  endif()
  set(fenu_packed "${FENU_PAYLOAD}")
  set(fenu_packed_what "FENU_PAYLOAD")
  set(fenu_payload_state "${PROJECT_BINARY_DIR}/payload-state")
  fenu_file_stamp(fenu-payload-state "${fenu_payload_state}" "${FENU_PAYLOAD}")
  set(fenu_packed_depends fenu-payload-state "${fenu_payload_state}")
  set(fenu_made_how "the ready payload ${FENU_PAYLOAD}")
elseif(FENU_GIT_REF)
  fenu_git_ref_add_pack_command("${fenu_packed}")
  set(fenu_packed_what "git archive of ${FENU_GIT_REF}")
  set(fenu_packed_depends "${fenu_packed}")
  set(fenu_made_how "${FENU_GIT_REF} (${FENU_GIT_COMMIT}) of ${FENU_TREE}")
else()
  if(NOT IS_DIRECTORY "${FENU_TREE}")
    fenu_refuse(FENU_TREE "FENU_TREE: ${FENU_TREE} is not a directory")
  endif()
  # What the system says of every member of the tree, rewritten on every
  # build but only when it changed: the pack runs again exactly then, for
  # any tree path and any member name, none of which CMake has to read.
  set(fenu_tree_state "${PROJECT_BINARY_DIR}/tree-state")
  add_custom_target(fenu-tree-state
    COMMAND "${fenu_pack_tool}" --state "${FENU_TREE}" "${fenu_tree_state}"
    BYPRODUCTS "${fenu_tree_state}"
    DEPENDS ${fenu_pack_depends}
    VERBATIM)
  add_custom_command(
    OUTPUT "${fenu_packed}"
    COMMAND ${CMAKE_COMMAND} "-DPACK=${fenu_pack_tool}" "-DTREE=${FENU_TREE}"
            "-DOUT=${fenu_packed}" "-DMTIME=${FENU_PAYLOAD_MTIME}"
            "-DCOMMENT=${FENU_COMMENT}" -P "${PROJECT_SOURCE_DIR}/payload/pack.cmake"
    DEPENDS "${fenu_tree_state}" ${fenu_pack_depends}
    COMMENT "Packing ${FENU_TREE}"
    VERBATIM)
  set(fenu_packed_what "the payload packed from ${FENU_TREE}")
  set(fenu_packed_depends "${fenu_packed}")
  set(fenu_made_how "the payload packed from ${FENU_TREE}")
endif()
fenu_payload_check_command(check "${fenu_packed}" "${fenu_packed_what}")
if(check)
  set(fenu_made_how "Checking ${fenu_made_how}")
else()
  set(fenu_made_how "Taking ${fenu_made_how}")
endif()
add_custom_command(
  OUTPUT "${FENU_PAYLOAD_FILE}"
  ${check}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different "${fenu_packed}" "${FENU_PAYLOAD_FILE}"
  DEPENDS ${fenu_packed_depends} ${fenu_check_depends}
  COMMENT "${fenu_made_how}"
  VERBATIM)

# Lays `file` into `target` under the name the accessor looks up. Only
# programs that carry a payload have the embedded set (embedded.cc).
function(fenu_embed_payload target file)
  set(FENU_EMBED_FILE "${file}")
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_payload.S")
  configure_file("${FENU_EMBED_TEMPLATE}" "${source}" @ONLY)
  set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${file}")
  target_sources(${target} PRIVATE "${source}" "${PROJECT_SOURCE_DIR}/payload/embedded.cc")
  target_link_libraries(${target} PRIVATE fenu-files)
endfunction()

# The payload as a target, for builds that carry it elsewhere (release/).
add_custom_target(fenu-payload-file DEPENDS "${FENU_PAYLOAD_FILE}")
