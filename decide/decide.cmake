# fenu-decide, the build's decisions in code (decide/): built when the
# build is configured, for the build machine, by a project of its own
# (decide/CMakeLists.txt), and run by the configuration (the product's
# name and version, payload/version.cmake) and by the build (the notices,
# dist/: release/). Included from the top-level build.

# FENU_DECIDE names a tool already built from these sources, as the
# release's builds for other machines are given their parent's, and the
# tests' configurations the test build's (through the environment).
set(FENU_DECIDE "$ENV{FENU_DECIDE}" CACHE STRING
    "fenu-decide, built from these sources (default: built here)")
mark_as_advanced(FENU_DECIDE)
include("${PROJECT_SOURCE_DIR}/decide/sources.cmake")
set(fenu_decide_depends "${PROJECT_SOURCE_DIR}/decide/CMakeLists.txt"
                        "${PROJECT_SOURCE_DIR}/decide/sources.cmake"
                        "${PROJECT_SOURCE_DIR}/decide/decide_main.cc")
foreach(source IN LISTS FENU_DECIDE_SOURCES FENU_DECIDE_READER_SOURCES)
  list(APPEND fenu_decide_depends "${PROJECT_SOURCE_DIR}/${source}")
endforeach()
file(GLOB fenu_decide_headers "${PROJECT_SOURCE_DIR}/decide/*.h")
list(APPEND fenu_decide_depends ${fenu_decide_headers})

if(FENU_DECIDE)
  set(fenu_decide_tool "${FENU_DECIDE}")
  add_custom_target(fenu-decide-tool)
else()
  set(fenu_decide_dir "${PROJECT_BINARY_DIR}/decide")
  set(fenu_decide_tool "${fenu_decide_dir}/fenu-decide")
  # A changed decision configures again, and decides again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${fenu_decide_depends})
  if(NOT EXISTS "${fenu_decide_dir}/CMakeCache.txt")
    # The build machine's own compiler: no toolchain file, whatever the
    # environment says.
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env --unset=CMAKE_TOOLCHAIN_FILE
              ${CMAKE_COMMAND} -S "${PROJECT_SOURCE_DIR}/decide" -B "${fenu_decide_dir}"
              -G "${CMAKE_GENERATOR}" "-DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM}"
              "-DFENU_WERROR=${FENU_WERROR}"
      RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
      file(REMOVE "${fenu_decide_dir}/CMakeCache.txt")
      message(FATAL_ERROR "Cannot configure fenu-decide, the build's decisions, in "
                          "${fenu_decide_dir}:\n${output}")
    endif()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${fenu_decide_dir}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Cannot build fenu-decide, the build's decisions, in "
                        "${fenu_decide_dir}:\n${output}")
  endif()
  # Built again, where its sources changed since, before the build runs it.
  add_custom_target(fenu-decide-tool
    COMMAND ${CMAKE_COMMAND} --build "${fenu_decide_dir}"
    BYPRODUCTS "${fenu_decide_tool}"
    COMMENT "Building fenu-decide"
    VERBATIM)
endif()
# What runs the tool at build time depends on these.
set(fenu_decide_tool_depends fenu-decide-tool "${fenu_decide_tool}")

# Runs the tool's product command (decide/product.h) and includes its
# answer: FENU_NAME, FENU_PROGRAM, FENU_VERSION, fenu_description, fenu_tag,
# fenu_tag_version, fenu_manual_tag, FENU_PAYLOAD_MTIME (the packed members'
# time) and fenu_manual_time set, what it says said, or the
# configuration stopped. It is given the settings, fenu_machines and
# fenu_windows_released, FENU_MTIME and FENU_SOURCE_DATE_EPOCH, and what the changelog is read from: FENU_PAYLOAD,
# else FENU_GIT_REF with git's answers (fenu_git_*), else FENU_TREE; and
# the tags of FENU_TREE's own repository (fenu_git_tags), if any. Each
# value is one argument, whatever it holds; an empty one is none.
function(fenu_decide_product)
  set(script "${PROJECT_BINARY_DIR}/decide-product.cmake")
  file(REMOVE "${script}")
  set(machines "")
  foreach(machine IN LISTS fenu_machines)
    if(NOT machine STREQUAL "")
      list(APPEND machines --machine "${machine}")
    endif()
  endforeach()
  set(tree "")
  set(payload "")
  set(ref "")
  if(FENU_PAYLOAD)
    set(payload "${FENU_PAYLOAD}")
  elseif(FENU_GIT_REF)
    set(ref "${FENU_GIT_REF}")
  else()
    set(tree "${FENU_TREE}")
  endif()
  execute_process(
    COMMAND "${fenu_decide_tool}" product --out "${script}" --name "${FENU_NAME}"
            --version "${FENU_VERSION}" --description "${FENU_DESCRIPTION}"
            --windows "${fenu_windows_released}" ${machines} --tree "${tree}"
            --payload "${payload}" --ref "${ref}" --tags "${fenu_git_tags}"
            --changelog-entry "${fenu_git_changelog_entry}" --changelog "${fenu_git_changelog}"
            --changelog-error "${fenu_git_changelog_error}" --mtime "${FENU_MTIME}"
            --source-date-epoch "${FENU_SOURCE_DATE_EPOCH}"
    RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "fenu-decide failed: ${error}")
  endif()
  include("${script}")
  foreach(name FENU_NAME FENU_PROGRAM FENU_VERSION fenu_description fenu_tag fenu_tag_version
               fenu_manual_tag FENU_PAYLOAD_MTIME fenu_manual_time)
    set(${name} "${${name}}" PARENT_SCOPE)
  endforeach()
endfunction()
