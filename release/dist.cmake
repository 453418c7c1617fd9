# Gathers the release in DIST: each of FILES (paths) under its own name,
# each of OPTIONAL that exists too, the files of SOURCES (a directory: the
# libraries' source packages) in DIST/sources/, SHA256SUMS over them all in
# the form `sha256sum -c` reads, sorted by name, and nothing else: whatever
# else is there (an earlier release's files, a signature of another
# SHA256SUMS) is removed, so that the directory is exactly what to publish.
# The signing step, when there is one, adds SHA256SUMS.asc after. Run by
# the build as
#   cmake -DDIST=... "-DFILES=path;path;..." ["-DOPTIONAL=path;..."] [-DSOURCES=dir]
#         -P dist.cmake
cmake_minimum_required(VERSION 3.25)
file(MAKE_DIRECTORY "${DIST}")
set(names "")
foreach(path IN LISTS OPTIONAL)
  if(EXISTS "${path}")
    list(APPEND FILES "${path}")
  endif()
endforeach()
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  if(name IN_LIST names OR name STREQUAL "sources")
    message(FATAL_ERROR "two files of the release are named ${name}")
  endif()
  list(APPEND names "${name}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${path}" "${DIST}/${name}"
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot copy ${path} into ${DIST}")
  endif()
endforeach()
# --- The libraries' sources (release/library_sources.cmake) ---
set(sources "")
if(SOURCES)
  file(GLOB sources LIST_DIRECTORIES false RELATIVE "${SOURCES}" "${SOURCES}/*")
endif()
set(kept "${names}")
if(sources)
  list(APPEND kept sources)
  file(GLOB present LIST_DIRECTORIES true RELATIVE "${DIST}/sources" "${DIST}/sources/*"
       "${DIST}/sources/.*")
  foreach(name IN LISTS present)
    if(NOT name IN_LIST sources)
      file(REMOVE_RECURSE "${DIST}/sources/${name}")
    endif()
  endforeach()
  foreach(name IN LISTS sources)
    execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${SOURCES}/${name}"
                            "${DIST}/sources/${name}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot copy ${SOURCES}/${name} into ${DIST}/sources")
    endif()
    list(APPEND names "sources/${name}")
  endforeach()
endif()
# ---
file(GLOB present LIST_DIRECTORIES true RELATIVE "${DIST}" "${DIST}/*" "${DIST}/.*")
foreach(name IN LISTS present)
  if(NOT name IN_LIST kept)
    file(REMOVE_RECURSE "${DIST}/${name}")
  endif()
endforeach()
list(SORT names)
set(lines "")
foreach(name IN LISTS names)
  file(SHA256 "${DIST}/${name}" digest)
  string(APPEND lines "${digest}  ${name}\n")
endforeach()
file(WRITE "${DIST}/SHA256SUMS.new" "${lines}")
file(RENAME "${DIST}/SHA256SUMS.new" "${DIST}/SHA256SUMS")
