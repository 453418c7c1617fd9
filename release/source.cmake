# Packs this project's source into OUT, as the release carries it: in a git
# checkout what git tracks or would track (as copies of the sources for the
# tests are made: testutil/sources.sh), else the source directory but for
# the build directories; packed by PACK as `git archive` packs a commit,
# with COMMENT (the commit id; empty: derived from the content) and MTIME.
# OUT is replaced only when its bytes change. Run by the build as
#   cmake -DSOURCE=... -DOUT=... -DPACK=... -DCOMMENT=... -DMTIME=... "-DGIT=env;-i;...;git"
#         -P source.cmake
cmake_minimum_required(VERSION 3.25)

set(stage "${OUT}.tree")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}")
execute_process(COMMAND ${GIT} -C "${SOURCE}" rev-parse --is-inside-work-tree
                RESULT_VARIABLE in_git OUTPUT_QUIET ERROR_QUIET)
if(in_git EQUAL 0)
  # Names as git gives them, NUL-separated, whatever they hold.
  execute_process(COMMAND ${GIT} -C "${SOURCE}" ls-files -z --cached --others --exclude-standard
                  COMMAND tar --null --ignore-failed-read -T - -cf -
                  COMMAND tar -xf - -C "${stage}"
                  WORKING_DIRECTORY "${SOURCE}"
                  RESULTS_VARIABLE statuses ERROR_VARIABLE error)
else()
  execute_process(COMMAND tar --exclude=./.git "--exclude=./build*" "--exclude=./BUILD*"
                          --exclude=./fenu-source -cf - .
                  COMMAND tar -xf - -C "${stage}"
                  WORKING_DIRECTORY "${SOURCE}"
                  RESULTS_VARIABLE statuses ERROR_VARIABLE error)
endif()
foreach(status IN LISTS statuses)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot copy the sources of ${SOURCE} to pack them: ${error}")
  endif()
endforeach()

set(TREE "${stage}")
set(final "${OUT}")
set(OUT "${final}.new")
include("${CMAKE_CURRENT_LIST_DIR}/../payload/pack.cmake")
file(REMOVE_RECURSE "${stage}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${final}.new" "${final}"
                RESULT_VARIABLE status)
file(REMOVE "${final}.new")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot write ${final}")
endif()
