# Packs this project's source into OUT, as the release carries it: under one
# top directory, TOP, and packed by PACK as `git archive` packs a commit,
# with COMMENT (the commit id; empty: derived from the content) and MTIME.
#
# In a git checkout (SOURCE the top of its work tree), the tree of COMMIT,
# read through a repository of the build's own that borrows the checkout's
# objects, so that nothing but the commit counts: no file git does not
# track (a .env, keys beside a signing setup, a build directory of any name)
# is ever in it. Changes to tracked files not committed are written to
# PATCH, as `git diff --binary` gives them against COMMIT (git apply takes
# them), and PATCH is removed where there are none: the two together are
# the source the build used. PATCH.state says which.
#
# Elsewhere (a copy that is not a checkout, such as an unpacked source
# archive), the files of SOURCE that git would track there: what its
# .gitignore files leave, but for every build directory (any directory
# holding a CMakeCache.txt, whatever its name) and BUILD, this build's own.
# Without git, everything but .git and those build directories.
#
# OUT and PATCH are replaced only when their bytes change. Run by the build as
#   cmake -DSOURCE=... -DBUILD=... -DOUT=... -DPATCH=... -DTOP=... -DPACK=... -DCOMMIT=...
#         -DCOMMENT=... -DMTIME=... "-DGIT=env;-i;...;git" -P source.cmake
cmake_minimum_required(VERSION 3.25)

set(stage "${OUT}.tree")
set(repository "${OUT}.git")
file(REMOVE_RECURSE "${stage}" "${repository}")
file(MAKE_DIRECTORY "${stage}/${TOP}")

function(run_git out)
  execute_process(COMMAND ${GIT} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "cannot pack this project's source: git ${command}: ${error}")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# A repository of the build's own: no configuration, no templates, the
# objects of the checkout's as its alternates (C-quoted, as git reads them).
function(make_repository objects)
  run_git(ignored init --quiet --bare --template= "${repository}")
  if(objects)
    string(REPLACE "\\" "\\\\" quoted "${objects}")
    string(REPLACE "\"" "\\\"" quoted "${quoted}")
    string(REPLACE "\n" "\\n" quoted "${quoted}")
    file(WRITE "${repository}/objects/info/alternates" "\"${quoted}\"\n")
  endif()
endfunction()

set(checkout FALSE)
if(GIT)
  execute_process(COMMAND ${GIT} -C "${SOURCE}" rev-parse --show-toplevel
                  RESULT_VARIABLE status OUTPUT_VARIABLE top ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(REAL_PATH "${SOURCE}" source_real)
  if(status EQUAL 0 AND COMMIT)
    file(REAL_PATH "${top}" top_real)
    # A copy inside someone else's checkout is a copy: that checkout's
    # commit is not this source's.
    if(top_real STREQUAL source_real)
      set(checkout TRUE)
    endif()
  endif()
endif()

if(checkout)
  run_git(objects -C "${SOURCE}" rev-parse --path-format=absolute --git-path objects)
  make_repository("${objects}")
  execute_process(COMMAND ${GIT} "--git-dir=${repository}" archive --format=tar "--prefix=${TOP}/"
                          "${COMMIT}"
                  COMMAND tar -xf - -C "${stage}"
                  RESULTS_VARIABLE statuses ERROR_VARIABLE error)
  # The changes to what the commit holds, from the checkout itself: its
  # index says which files git tracks. No external diff, no text
  # conversion: the patch is the bytes.
  execute_process(COMMAND ${GIT} -C "${SOURCE}" diff --binary --full-index --no-renames
                          --no-ext-diff --no-textconv --no-color "${COMMIT}" --
                  OUTPUT_FILE "${PATCH}.new" RESULT_VARIABLE diff_status ERROR_VARIABLE diff_error)
  list(APPEND statuses ${diff_status})
  string(APPEND error "${diff_error}")
  # What git does not track is never carried: said, for a file the build
  # needs that was never added.
  execute_process(COMMAND ${GIT} -C "${SOURCE}" ls-files --others --exclude-standard --directory
                  OUTPUT_VARIABLE untracked ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(untracked)
    string(REPLACE "\n" ", " untracked "${untracked}")
    message(STATUS "Not in this project's source as the release carries it, as git does not track "
                   "them: ${untracked} (git add what the build needs)")
  endif()
else()
  # Build directories: of any name, wherever in the source.
  execute_process(COMMAND find "${SOURCE}" -name .git -prune -o -name CMakeCache.txt -print
                  OUTPUT_VARIABLE caches OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REPLACE "\n" ";" caches "${caches}")
  set(builds "")
  foreach(cache IN LISTS caches BUILD)
    if(cache MATCHES "/CMakeCache\\.txt$")
      get_filename_component(cache "${cache}" DIRECTORY)
    endif()
    file(RELATIVE_PATH relative "${SOURCE}" "${cache}")
    if(relative STREQUAL "" OR relative MATCHES "^\\.\\./")
      continue()  # the source itself, or outside it
    endif()
    list(APPEND builds "${relative}")
  endforeach()
  if(GIT)
    # What git would track here: a repository of the build's own, whose
    # work tree is the source, lists the files its .gitignore files leave.
    make_repository("")
    set(pathspecs "")
    foreach(build IN LISTS builds)
      list(APPEND pathspecs ":(exclude,literal,top)${build}")
    endforeach()
    execute_process(COMMAND ${GIT} "--git-dir=${repository}" "--work-tree=${SOURCE}" -C "${SOURCE}"
                            ls-files -z --others --exclude-standard -- . ${pathspecs}
                    COMMAND tar --null --no-recursion -T - -cf -
                    COMMAND tar -xf - -C "${stage}/${TOP}"
                    WORKING_DIRECTORY "${SOURCE}"
                    RESULTS_VARIABLE statuses ERROR_VARIABLE error)
  else()
    set(excludes --exclude=./.git)
    foreach(build IN LISTS builds)
      list(APPEND excludes "--exclude=./${build}")
    endforeach()
    execute_process(COMMAND tar --anchored --no-wildcards ${excludes} -cf - .
                    COMMAND tar -xf - -C "${stage}/${TOP}"
                    WORKING_DIRECTORY "${SOURCE}"
                    RESULTS_VARIABLE statuses ERROR_VARIABLE error)
  endif()
  file(REMOVE "${PATCH}.new")
endif()
foreach(status IN LISTS statuses)
  if(NOT status EQUAL 0)
    file(REMOVE "${PATCH}.new")
    message(FATAL_ERROR "cannot copy the sources of ${SOURCE} to pack them: ${error}")
  endif()
endforeach()

set(TREE "${stage}")
set(final "${OUT}")
set(OUT "${final}.new")
include("${CMAKE_CURRENT_LIST_DIR}/../payload/pack.cmake")
file(REMOVE_RECURSE "${stage}" "${repository}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${final}.new" "${final}"
                RESULT_VARIABLE status)
file(REMOVE "${final}.new")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot write ${final}")
endif()
# The patch where there are changes, and none where there are not; and
# PATCH.state, which says which (its digest, or "none"), rewritten only when
# that changes, for what names the patch to follow.
set(state "none\n")
if(EXISTS "${PATCH}.new")
  file(SIZE "${PATCH}.new" size)
  if(size GREATER 0)
    execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${PATCH}.new" "${PATCH}")
    file(SHA256 "${PATCH}" digest)
    set(state "${digest}\n")
  else()
    file(REMOVE "${PATCH}")
  endif()
  file(REMOVE "${PATCH}.new")
else()
  file(REMOVE "${PATCH}")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/../payload/write_changed.cmake")
fenu_write_changed("${PATCH}.state" "${state}")
