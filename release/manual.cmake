# The manual page, as the build makes it from fenu-src.1.in for what it
# carries and what its release publishes. Included from the top-level build
# after the release (release/release.cmake), whose architectures it lists.

# The executables this release publishes (FENU_RELEASE_PUBLISHED, names of
# toolchain files), as the page's text: `linux`, the Linux machines, and
# `windows`, the sentence that names the Windows executables, where there
# are any, and begins the paragraph of how they behave.
function(fenu_manual_architectures linux windows)
  set(machines "")
  set(exes "")
  foreach(arch IN LISTS FENU_RELEASE_PUBLISHED)
    fenu_read_facts("${arch}" facts)
    set(text "${facts_FENU_MACHINE}")
    if(NOT facts_FENU_RUNS_ON STREQUAL "")
      string(APPEND text " (${facts_FENU_RUNS_ON})")
    endif()
    if(facts_FENU_OS STREQUAL "windows")
      fenu_release_name(file "${facts_FENU_MACHINE}" windows)
      list(APPEND exes "\\fB${file}\\fR\n(${facts_FENU_RUNS_ON})")
    else()
      list(APPEND machines "${text}")
    endif()
  endforeach()
  if(machines STREQUAL "")
    set(machines "no machine: it has executables for Windows alone")
  endif()
  fenu_manual_join(machines ${machines})
  set(${linux} "${machines}" PARENT_SCOPE)
  list(LENGTH exes count)
  if(count EQUAL 0)
    set(${windows} "This release has no executable for Windows; one built for Windows behaves\nas described here," PARENT_SCOPE)
  else()
    fenu_manual_join(exes ${exes})
    set(verb "They behave")
    if(count EQUAL 1)
      set(verb "It behaves")
    endif()
    set(${windows} "Windows has\n${exes}, run from a console.\n${verb} as described here," PARENT_SCOPE)
  endif()
endfunction()

# `items` as the page writes a list: a, b and c.
function(fenu_manual_join out)
  set(items ${ARGN})
  list(LENGTH items count)
  if(count LESS 2)
    set(${out} "${items}" PARENT_SCOPE)
    return()
  endif()
  list(POP_BACK items last)
  list(JOIN items ",\n" text)
  set(${out} "${text} and\n${last}" PARENT_SCOPE)
endfunction()

# The manual page names what this build carries: made from fenu-src.1.in
# with the program's and the product's names, the version, and the date of
# its source (the tag's commit; else fenu-decide's fenu_manual_time: a
# ready payload's first member's time, or the packed members' own), so that
# the same settings give the same page.
if(FENU_GIT_REF)
  fenu_git_ref_commit_time(fenu_manual_time)
endif()
set(fenu_caller_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} "${fenu_manual_time}")
string(TIMESTAMP FENU_MANUAL_DATE "%Y-%m-%d" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${fenu_caller_epoch}")
string(TOUPPER "${FENU_PROGRAM}" FENU_MANUAL_TITLE)
set(FENU_MANUAL_DESCRIPTION "")
if(NOT fenu_description STREQUAL "")
  set(FENU_MANUAL_DESCRIPTION ", ${fenu_description}")
endif()
# The example's tag: fenu-decide's (decide/tags.h, manual_tag).
set(FENU_MANUAL_TAG "${fenu_manual_tag}")
fenu_manual_architectures(FENU_MANUAL_LINUX FENU_MANUAL_WINDOWS)
configure_file("${PROJECT_SOURCE_DIR}/fenu-src.1.in" "${FENU_MANUAL}" @ONLY)
