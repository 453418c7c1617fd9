# The payload: packing the source tree (or taking a ready payload), and
# laying it into executables. Included from the top-level build.

add_library(fenu-tar-writer STATIC payload/tar_writer.cc payload/gzip_writer.cc)
target_include_directories(fenu-tar-writer PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(fenu-tar-writer PUBLIC ${FENU_ZLIB})

add_executable(fenu-pack payload/pack.cc)
target_link_libraries(fenu-pack PRIVATE fenu-tar-writer)
target_link_options(fenu-pack PRIVATE ${FENU_TOOL_LINK})

add_library(fenu-payload STATIC payload/file_set.cc)
target_include_directories(fenu-payload PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(fenu-payload PRIVATE ${FENU_PRODUCT_OPTIONS})

set(FENU_PAYLOAD_FILE "${PROJECT_BINARY_DIR}/payload.tar.gz")

if(FENU_PAYLOAD)
  if(NOT EXISTS "${FENU_PAYLOAD}")
    message(FATAL_ERROR "FENU_PAYLOAD: ${FENU_PAYLOAD} does not exist")
  endif()
  add_custom_command(
    OUTPUT "${FENU_PAYLOAD_FILE}"
    COMMAND ${CMAKE_COMMAND} -E copy "${FENU_PAYLOAD}" "${FENU_PAYLOAD_FILE}"
    DEPENDS "${FENU_PAYLOAD}"
    COMMENT "Taking the ready payload ${FENU_PAYLOAD}"
    VERBATIM)
elseif(FENU_GIT_REF)
  fenu_git_ref_add_pack_command("${FENU_PAYLOAD_FILE}")
else()
  if(NOT IS_DIRECTORY "${FENU_TREE}")
    message(FATAL_ERROR "FENU_TREE: ${FENU_TREE} is not a directory")
  endif()
  # Every file and directory of the tree is an input, so that changing any of
  # them packs again; CONFIGURE_DEPENDS notices members added or removed.
  file(GLOB_RECURSE fenu_tree_inputs CONFIGURE_DEPENDS LIST_DIRECTORIES true "${FENU_TREE}/*")
  list(FILTER fenu_tree_inputs EXCLUDE REGEX "^${FENU_TREE}/\\.git(/|$)")
  set(fenu_pack_comment "")
  if(FENU_COMMENT)
    set(fenu_pack_comment "${FENU_COMMENT}")
  endif()
  if(CMAKE_CROSSCOMPILING)
    # The pack step runs on the build machine, never the target's fenu-pack:
    # a build of this project for the build machine makes its own, so the
    # payload is the same bytes whatever the target.
    include(ExternalProject)
    set(fenu_host "${PROJECT_BINARY_DIR}/host")
    ExternalProject_Add(fenu-host-pack
      SOURCE_DIR "${PROJECT_SOURCE_DIR}"
      BINARY_DIR "${fenu_host}"
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DFENU_TESTS=OFF "-DFENU_TREE=${FENU_TREE}"
                 "-DFENU_NAME=${FENU_NAME}" "-DFENU_VERSION=${FENU_VERSION}"
      BUILD_COMMAND ${CMAKE_COMMAND} --build "${fenu_host}" --target fenu-pack
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      BUILD_BYPRODUCTS "${fenu_host}/fenu-pack")
    set(fenu_pack_tool "${fenu_host}/fenu-pack")
    set(fenu_pack_target fenu-host-pack)
  else()
    set(fenu_pack_tool $<TARGET_FILE:fenu-pack>)
    set(fenu_pack_target fenu-pack)
  endif()
  add_custom_command(
    OUTPUT "${FENU_PAYLOAD_FILE}"
    COMMAND ${CMAKE_COMMAND} "-DPACK=${fenu_pack_tool}" "-DTREE=${FENU_TREE}"
            "-DOUT=${FENU_PAYLOAD_FILE}" "-DMTIME=${FENU_PAYLOAD_MTIME}"
            "-DCOMMENT=${fenu_pack_comment}" -P "${PROJECT_SOURCE_DIR}/payload/pack.cmake"
    DEPENDS ${fenu_pack_target} "${fenu_pack_tool}" "${PROJECT_SOURCE_DIR}/payload/pack.cmake" ${fenu_tree_inputs}
    COMMENT "Packing ${FENU_TREE}"
    VERBATIM)
endif()

# Lays `file` into `target` under the name the accessor looks up. Only
# programs that carry a payload have the embedded set (embedded.cc).
function(fenu_embed_payload target file)
  set(FENU_EMBED_FILE "${file}")
  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_payload.S")
  configure_file("${PROJECT_SOURCE_DIR}/payload/embed.S.in" "${source}" @ONLY)
  set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${file}")
  target_sources(${target} PRIVATE "${source}" "${PROJECT_SOURCE_DIR}/payload/embedded.cc")
  target_link_libraries(${target} PRIVATE fenu-payload)
endfunction()

# The payload as a target, for builds that carry it elsewhere (release/).
add_custom_target(fenu-payload-file DEPENDS "${FENU_PAYLOAD_FILE}")
