# The product the executables carry: its name, version and description,
# and the manual's date. Included from the top-level build, after
# git_ref.cmake.
#
# fenu-decide decides them (decide/product.h, whose tables pin each rule;
# docs/internals.md lists them) from the settings given, the tag
# FENU_GIT_REF names and the carried tree's debian/changelog: at the
# commit, for FENU_GIT_REF; in a ready payload, the member the executable
# would write as debian/changelog; else the work tree's. This file only
# finds them and passes them on.

# Stops the configuration for a version the build cannot use: given as
# FENU_VERSION, naming the -U that clears it; taken from the tree, saying
# to give it.
function(fenu_version_refuse)
  string(JOIN "" text ${ARGN})
  if(NOT "$CACHE{FENU_VERSION}" STREQUAL "")
    fenu_refuse(FENU_VERSION "${text}")
  endif()
  message(FATAL_ERROR "${text}\nGive another with -DFENU_VERSION=...")
endfunction()

# Every machine the build may name an artifact for (its own, and every
# toolchain file's), for the longest file name; and whether Windows
# executables are built or released, whose rules the name must meet.
set(fenu_machines "${FENU_MACHINE}" "${CMAKE_SYSTEM_PROCESSOR}")
set(fenu_windows_released "${WIN32}")
fenu_architectures(fenu_every_arch)
foreach(arch IN LISTS fenu_every_arch)
  fenu_read_facts("${arch}" fenu_facts)
  list(APPEND fenu_machines "${fenu_facts_FENU_MACHINE}")
  if(fenu_facts_FENU_OS STREQUAL "windows" AND arch IN_LIST FENU_RELEASE_ARCHES)
    set(fenu_windows_released ON)
  endif()
endforeach()

# The tags of FENU_TREE's own repository, for the manual's example tag
# (decide/tags.h, manual_tag), in the form FENU_GIT_REF's are given: into
# fenu_git_tags, where FENU_TREE is the top of a git checkout (the stand-in,
# say, lies in this project's checkout, whose tags are not the product's).
function(fenu_tree_tags)
  if(NOT GIT_FOUND OR NOT IS_DIRECTORY "${FENU_TREE}")
    return()
  endif()
  string(REPLACE ";" "\\;" where "${FENU_TREE}")
  execute_process(COMMAND ${FENU_GIT_COMMAND} -C ${where} rev-parse --show-toplevel
                  RESULT_VARIABLE status OUTPUT_VARIABLE top ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE TIMEOUT 600)
  if(NOT status EQUAL 0)
    return()
  endif()
  file(REAL_PATH "${FENU_TREE}" tree)
  file(REAL_PATH "${top}" top)
  if(NOT tree STREQUAL top)
    return()
  endif()
  set(file "${PROJECT_BINARY_DIR}/tree-tags.txt")
  execute_process(COMMAND ${FENU_GIT_COMMAND} -C ${where} for-each-ref "--format=%(refname)" refs/tags/
                  OUTPUT_FILE "${file}" RESULT_VARIABLE status ERROR_QUIET TIMEOUT 600)
  if(status EQUAL 0)
    set(fenu_git_tags "${file}" PARENT_SCOPE)
  endif()
endfunction()

# The changelog is followed where the build does not make it: changed, the
# build configures again, so that the version follows the tree.
set(fenu_git_tags "")
set(fenu_git_changelog_entry "")
set(fenu_git_changelog "")
set(fenu_git_changelog_error "")
if(FENU_PAYLOAD)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${FENU_PAYLOAD}")
elseif(FENU_GIT_REF)
  fenu_git_ref_answers()
elseif(EXISTS "${FENU_TREE}/debian/changelog" AND NOT IS_DIRECTORY "${FENU_TREE}/debian/changelog")
  fenu_tree_tags()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${FENU_TREE}/debian/changelog")
else()
  fenu_tree_tags()
  # One made later is followed all the same.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${FENU_TREE}")
  if(IS_DIRECTORY "${FENU_TREE}/debian")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${FENU_TREE}/debian")
  endif()
endif()
fenu_decide_product()
