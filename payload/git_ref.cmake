# Carrying a tag or commit of a git repository exactly as `git archive
# --format=tar.gz REF` writes it: the comment is the commit id, the time the
# commit's, and the version check reads debian/changelog at that commit, so
# the state of the work tree does not matter. Each submodule the commit
# records is carried at the commit it records, in place, unless
# FENU_GIT_SUBMODULES is OFF (fenu-pack --git, payload/git_archive.h).
# Included from the top-level build; used only when FENU_GIT_REF is set.
#
# Only the commit counts. Once the ref is resolved, git reads the commit
# through a repository of the build's own (FENU_GIT_CLEAN_REPOSITORY) that
# borrows the objects of FENU_TREE's and has nothing else: the maintainer's
# repository configuration (core.attributesFile, tar.umask, ...), its
# .git/info/attributes (export-ignore, export-subst) and its replace refs
# cannot change the payload. git itself runs with no system or user
# configuration.

set(FENU_GIT_CLEAN_REPOSITORY "${PROJECT_BINARY_DIR}/git-ref.git")

# git as every git the build runs runs it: with an environment of nothing
# but what turns its system and user configuration off, so that nothing the
# caller's environment holds (GIT_DIR, GIT_WORK_TREE, GIT_INDEX_FILE,
# GIT_OBJECT_DIRECTORY, GIT_CONFIG_*, ...) makes it read another
# repository, or read this one otherwise.
find_package(Git QUIET)
# No prompt: a fetch for a partial clone fails rather than waits for a
# password.
set(FENU_GIT_COMMAND env -i GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_TERMINAL_PROMPT=0
                     "${GIT_EXECUTABLE}")

# Runs git on FENU_TREE's repository, or with CLEAN on the build's own.
# Sets `out` to its output; stops the configuration on failure unless
# `out_status` is given.
function(fenu_git out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CLEAN" "STATUS" "")
  # One argument, whatever the path holds (";" included).
  string(REPLACE ";" "\\;" where "${FENU_TREE}")
  set(where -C "${where}")
  if(arg_CLEAN)
    set(where "--git-dir=${FENU_GIT_CLEAN_REPOSITORY}")
  endif()
  execute_process(
    COMMAND ${FENU_GIT_COMMAND} ${where} ${arg_UNPARSED_ARGUMENTS}
    TIMEOUT 600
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

# The build's own repository: no templates, no configuration but git's
# defaults, and FENU_TREE's objects as its alternates (the path C-quoted, as
# git reads it, so that any path serves).
function(fenu_git_make_clean_repository)
  fenu_git(objects rev-parse --path-format=absolute --git-path objects)
  file(REMOVE_RECURSE "${FENU_GIT_CLEAN_REPOSITORY}")
  execute_process(
    COMMAND ${FENU_GIT_COMMAND} init --quiet --bare --template= "${FENU_GIT_CLEAN_REPOSITORY}"
    RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "FENU_GIT_REF: cannot make ${FENU_GIT_CLEAN_REPOSITORY}: ${error}")
  endif()
  string(REPLACE "\\" "\\\\" quoted "${objects}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "\n" "\\n" quoted "${quoted}")
  file(MAKE_DIRECTORY "${FENU_GIT_CLEAN_REPOSITORY}/objects/info")
  file(WRITE "${FENU_GIT_CLEAN_REPOSITORY}/objects/info/alternates" "\"${quoted}\"\n")
  fenu_git_borrow_promisor()
endfunction()

# A partial (blobless) clone lacks objects that git fetches from its
# promisor remote when it needs them, as git archive does there: the
# build's own repository is told of that remote alone, as the pack tells a
# submodule's (fenu-decide borrow-promisor, payload/promisor.h).
function(fenu_git_borrow_promisor)
  fenu_git(git_dir rev-parse --absolute-git-dir)
  execute_process(
    COMMAND "${fenu_decide_tool}" borrow-promisor --git "${GIT_EXECUTABLE}" --git-dir "${git_dir}"
            --clean "${FENU_GIT_CLEAN_REPOSITORY}"
    RESULT_VARIABLE status OUTPUT_VARIABLE names ERROR_VARIABLE error
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "FENU_GIT_REF: cannot lend ${FENU_TREE}'s remotes to "
                        "${FENU_GIT_CLEAN_REPOSITORY}: ${error}")
  endif()
  if(NOT names STREQUAL "")
    string(REPLACE "\n" ", " names "${names}")
    message(STATUS "FENU_TREE is a partial clone: git fetches the objects it lacks from ${names} "
                   "when it needs them")
  endif()
endfunction()

# Checks the settings and resolves FENU_GIT_REF to a commit id, FENU_GIT_COMMIT.
function(fenu_git_ref_resolve)
  if(FENU_COMMENT OR FENU_MTIME)
    fenu_refuse("FENU_COMMENT;FENU_MTIME" "FENU_COMMENT and FENU_MTIME do not go with "
                "FENU_GIT_REF: the commit gives the comment (its id) and the time (its commit time)")
  endif()
  # An option for git, not a ref: it would change what git does.
  if(FENU_GIT_REF MATCHES "^-")
    fenu_refuse(FENU_GIT_REF "FENU_GIT_REF must name a tag, branch or commit, not \"${FENU_GIT_REF}\"")
  endif()
  if(NOT GIT_FOUND)
    message(FATAL_ERROR "FENU_GIT_REF needs git: apt-get install git")
  endif()
  fenu_git(prefix rev-parse --show-prefix STATUS status)
  if(NOT status EQUAL 0 OR NOT prefix STREQUAL "")
    fenu_refuse("FENU_TREE;FENU_GIT_REF"
                "FENU_GIT_REF: FENU_TREE (${FENU_TREE}) must be the top of a git repository")
  endif()
  fenu_git(commit rev-parse --verify --quiet --end-of-options "${FENU_GIT_REF}^{commit}"
           STATUS status)
  if(NOT status EQUAL 0)
    fenu_refuse(FENU_GIT_REF "FENU_GIT_REF: ${FENU_GIT_REF} names no commit in ${FENU_TREE}")
  endif()
  set(FENU_GIT_COMMIT "${commit}" PARENT_SCOPE)
  message(STATUS "Carrying ${FENU_GIT_REF} (commit ${commit}) of ${FENU_TREE}")
  fenu_git_make_clean_repository()
  # The submodules the commit records at its top repository (those they
  # record in turn are found as the build packs).
  fenu_git(tree ls-tree -r --full-tree "${commit}" CLEAN)
  string(REGEX MATCHALL "(^|\n)160000 commit [0-9a-f]+\t[^\n]*" found "${tree}")
  if(found)
    list(TRANSFORM found REPLACE "^\n?160000 commit [0-9a-f]+\t" "")
    string(JOIN ", " found ${found})
    if(FENU_GIT_SUBMODULES)
      message(STATUS "FENU_GIT_REF: ${FENU_GIT_REF} records submodules, each carried at the "
                     "commit it records, from its repository in ${FENU_TREE}: ${found} "
                     "(-DFENU_GIT_SUBMODULES=OFF leaves them out)")
    else()
      message(WARNING "FENU_GIT_SUBMODULES is OFF: the submodules of ${FENU_GIT_REF} are left "
                      "out, an empty directory each, as git archive writes them: ${found}")
    endif()
  endif()
endfunction()

# The commit's time, in seconds since 1970: the members' time.
function(fenu_git_ref_commit_time out)
  fenu_git(time show -s --format=%ct "${FENU_GIT_COMMIT}" CLEAN)
  set(${out} "${time}" PARENT_SCOPE)
endfunction()

# git's answers on what names the commit's version, each in a file for
# fenu-decide (decide/product.h), which reads them: the repository's tags,
# by which it tells whether FENU_GIT_REF names one as written; and
# debian/changelog at the commit, what git ls-tree says it is and what git
# cat-file gives of it (or why not): their files' names, or git's message,
# into fenu_git_tags, fenu_git_changelog_entry, fenu_git_changelog and
# fenu_git_changelog_error.
function(fenu_git_ref_answers)
  set(dir "${PROJECT_BINARY_DIR}/git-ref-answers")
  file(REMOVE_RECURSE "${dir}")
  file(MAKE_DIRECTORY "${dir}")
  # One argument, whatever the path holds (";" included).
  string(REPLACE ";" "\\;" where "${FENU_TREE}")
  execute_process(COMMAND ${FENU_GIT_COMMAND} -C ${where} for-each-ref "--format=%(refname)" refs/tags/
                  OUTPUT_FILE "${dir}/tags.txt" RESULT_VARIABLE status ERROR_VARIABLE error
                  TIMEOUT 600)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "FENU_GIT_REF: git for-each-ref in ${FENU_TREE} failed: ${error}")
  endif()
  set(clean "--git-dir=${FENU_GIT_CLEAN_REPOSITORY}")
  execute_process(COMMAND ${FENU_GIT_COMMAND} "${clean}" ls-tree --full-tree "${FENU_GIT_COMMIT}" --
                          debian/changelog
                  OUTPUT_FILE "${dir}/changelog-entry.txt" RESULT_VARIABLE status
                  ERROR_VARIABLE error TIMEOUT 600)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "FENU_GIT_REF: git ls-tree of ${FENU_GIT_COMMIT} failed: ${error}")
  endif()
  execute_process(COMMAND ${FENU_GIT_COMMAND} "${clean}" cat-file blob
                          "${FENU_GIT_COMMIT}:debian/changelog"
                  OUTPUT_FILE "${dir}/changelog.txt" RESULT_VARIABLE status ERROR_VARIABLE error
                  ERROR_STRIP_TRAILING_WHITESPACE TIMEOUT 600)
  set(fenu_git_tags "${dir}/tags.txt" PARENT_SCOPE)
  set(fenu_git_changelog_entry "${dir}/changelog-entry.txt" PARENT_SCOPE)
  if(status EQUAL 0)
    set(fenu_git_changelog "${dir}/changelog.txt" PARENT_SCOPE)
    set(fenu_git_changelog_error "" PARENT_SCOPE)
  else()
    set(fenu_git_changelog "" PARENT_SCOPE)
    set(fenu_git_changelog_error "${error}" PARENT_SCOPE)
  endif()
endfunction()

# The build step: the payload is git's own archive of the commit, read
# through the build's own repository, with each submodule's in place
# (fenu-pack --git, which writes it whole or not at all). The commit id is
# on the command line, so that a ref moved and configured again packs
# again; the tool's file is among what the pack depends on.
function(fenu_git_ref_add_pack_command packed)
  set(submodules "")
  if(NOT FENU_GIT_SUBMODULES)
    set(submodules --no-submodules)
  endif()
  add_custom_command(
    OUTPUT "${packed}"
    COMMAND "${fenu_pack_tool}" --git "${GIT_EXECUTABLE}" --git-dir "${FENU_GIT_CLEAN_REPOSITORY}"
            --commit "${FENU_GIT_COMMIT}" --tree "${FENU_TREE}" ${submodules} "${packed}"
    DEPENDS ${fenu_pack_tool_depends}
    COMMENT "Packing ${FENU_GIT_REF} (${FENU_GIT_COMMIT}) of ${FENU_TREE} with git archive"
    VERBATIM)
endfunction()
