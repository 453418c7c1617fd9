# Carrying a tag or commit of a git repository exactly as `git archive
# --format=tar.gz REF` writes it: the comment is the commit id, the time the
# commit's, and the version check reads debian/changelog at that commit, so
# the state of the work tree does not matter. Included from the top-level
# build; used only when FENU_GIT_REF is set.

# Runs git on FENU_TREE with no system or user configuration, so that a
# setting of the build machine (core.autocrlf, tar.umask, ...) cannot change
# the bytes. Sets `out` to its output; stops the configuration on failure
# unless `out_status` is given.
function(fenu_git out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "STATUS" "")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
            "${GIT_EXECUTABLE}" -C "${FENU_TREE}" ${arg_UNPARSED_ARGUMENTS}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(arg_STATUS)
    set(${arg_STATUS} ${status} PARENT_SCOPE)
  elseif(NOT status EQUAL 0)
    string(JOIN " " command ${arg_UNPARSED_ARGUMENTS})
    message(FATAL_ERROR "FENU_GIT_REF: git ${command} in ${FENU_TREE} failed: ${error}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# Checks the settings and resolves FENU_GIT_REF to a commit id, FENU_GIT_COMMIT.
function(fenu_git_ref_resolve)
  if(FENU_COMMENT OR FENU_MTIME)
    message(FATAL_ERROR "FENU_COMMENT and FENU_MTIME do not go with FENU_GIT_REF: "
                        "the commit gives the comment (its id) and the time (its commit time)")
  endif()
  # An option for git, not a ref: it would change what git does.
  if(FENU_GIT_REF MATCHES "^-")
    message(FATAL_ERROR "FENU_GIT_REF must name a tag, branch or commit, not \"${FENU_GIT_REF}\"")
  endif()
  find_package(Git REQUIRED)
  fenu_git(prefix rev-parse --show-prefix STATUS status)
  if(NOT status EQUAL 0 OR NOT prefix STREQUAL "")
    message(FATAL_ERROR "FENU_GIT_REF: FENU_TREE (${FENU_TREE}) must be the top of a git repository")
  endif()
  fenu_git(commit rev-parse --verify --quiet --end-of-options "${FENU_GIT_REF}^{commit}"
           STATUS status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "FENU_GIT_REF: ${FENU_GIT_REF} names no commit in ${FENU_TREE}")
  endif()
  set(FENU_GIT_COMMIT "${commit}" PARENT_SCOPE)
  message(STATUS "Carrying ${FENU_GIT_REF} (commit ${commit}) of ${FENU_TREE}")
endfunction()

# The first line of debian/changelog at the commit; `out` stays undefined
# when the commit has none.
function(fenu_git_ref_changelog_head out)
  fenu_git(type cat-file -t "${FENU_GIT_COMMIT}:debian/changelog" STATUS status)
  if(NOT status EQUAL 0 OR NOT type STREQUAL "blob")
    return()
  endif()
  fenu_git(changelog cat-file blob "${FENU_GIT_COMMIT}:debian/changelog")
  string(REGEX REPLACE "\n.*" "" head "${changelog}")
  set(${out} "${head}" PARENT_SCOPE)
endfunction()

# The build step: the payload is git's own archive of the commit. The commit
# id is on the command line, so that a ref moved and configured again packs
# again. tar.umask and the gzip command are git's defaults, given explicitly
# so that the repository's own configuration cannot change them.
function(fenu_git_ref_add_pack_command output)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -E env GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
            "${GIT_EXECUTABLE}" -C "${FENU_TREE}" -c tar.umask=0002
            "-c" "tar.tar.gz.command=git archive gzip" archive --format=tar.gz
            "--output=${output}" "${FENU_GIT_COMMIT}"
    COMMENT "Packing ${FENU_GIT_REF} (${FENU_GIT_COMMIT}) of ${FENU_TREE} with git archive"
    VERBATIM)
endfunction()
