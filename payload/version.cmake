# The version the executables report, and the manual's date: read from what
# the build carries. Included from the top-level build, after git_ref.cmake.
#
# In order: FENU_VERSION when given, always; else the version of the tag
# FENU_GIT_REF names, where the tag reads as one (2.2.17, v2.2.17,
# NAME-2.2.17); else the upstream version of the newest entry of the
# carried tree's debian/changelog (at the commit, for FENU_GIT_REF; in a
# ready payload, its debian/changelog member). A changelog is read in every
# case: where it names another version than the one used, a warning says
# both. With none of them: a ref fails (nothing names its version), a tree
# or a ready payload is 2.2.16 with a warning.

# `version` goes into file names and the program's text: only characters
# that are safe in all of them. `where` says where it was taken from.
function(fenu_check_version_form version where)
  if(NOT version MATCHES "^[0-9][A-Za-z0-9.+~-]*$")
    # Shown as typed, but for what would break the message's line.
    string(REPLACE "\r" "\\r" shown "${version}")
    string(REPLACE "\n" "\\n" shown "${shown}")
    string(REPLACE "\t" "\\t" shown "${shown}")
    if(where STREQUAL "FENU_VERSION")
      fenu_refuse(FENU_VERSION "FENU_VERSION must be a version of letters, digits and . + ~ -, "
                  "starting with a digit, not \"${shown}\"")
    endif()
    message(FATAL_ERROR "${where} names the version \"${shown}\", which is not letters, digits "
                        "and . + ~ - starting with a digit: give the version with -DFENU_VERSION=...")
  endif()
endfunction()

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

# The upstream version (no epoch, no Debian revision) and the source
# package that the first line of a debian/changelog names, `text` being
# the changelog's start (both empty when it names none). The line is taken as
# it stands: a carriage return in it is part of the version (and refused),
# whichever way the changelog was read.
function(fenu_changelog_version out_version out_source text)
  string(FIND "${text}" "\n" end)
  string(SUBSTRING "${text}" 0 ${end} head)
  if(NOT head MATCHES "^([^ ]+) \\(([^)]+)\\)")
    set(${out_version} "" PARENT_SCOPE)
    set(${out_source} "" PARENT_SCOPE)
    return()
  endif()
  set(source "${CMAKE_MATCH_1}")
  set(version "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "^[0-9]+:" "" version "${version}")
  string(REGEX REPLACE "-[^-]*$" "" version "${version}")
  set(${out_version} "${version}" PARENT_SCOPE)
  set(${out_source} "${source}" PARENT_SCOPE)
endfunction()

# The start of a ready payload's debian/changelog member (or ./debian/...),
# read by tar without writing anything; `out` stays undefined without one.
# And the date of its first member (git archive gives every member the
# commit's time), for the manual, into `out_date` if tar can tell it.
function(fenu_payload_changelog out out_date)
  execute_process(COMMAND tar --full-time --utc -tvzf "${FENU_PAYLOAD}" COMMAND head -n 1
                  OUTPUT_VARIABLE first ERROR_QUIET)
  if(first MATCHES " ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]) [0-9:]+ ")
    set(${out_date} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endif()
  execute_process(COMMAND tar -tzf "${FENU_PAYLOAD}" OUTPUT_VARIABLE names ERROR_QUIET)
  if(names MATCHES "(^|\n)((\\./)?debian/changelog)\n")
    execute_process(COMMAND tar -xzOf "${FENU_PAYLOAD}" "${CMAKE_MATCH_2}" COMMAND head -c 4096
                    OUTPUT_VARIABLE text ERROR_QUIET)
    if(NOT text STREQUAL "")
      set(${out} "${text}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

# What the carried tree's changelog names: fenu_changelog_text (its start),
# fenu_changelog (how messages name it), or fenu_no_changelog (why there is
# none). A work tree's changelog is followed: changed, the build configures
# again, so that the version follows the tree.
unset(fenu_changelog_text)
set(fenu_payload_date "")
if(FENU_PAYLOAD)
  fenu_payload_changelog(fenu_changelog_text fenu_payload_date)
  set(fenu_changelog "the debian/changelog of ${FENU_PAYLOAD}")
  set(fenu_no_changelog "${FENU_PAYLOAD} has no debian/changelog")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${FENU_PAYLOAD}")
elseif(FENU_GIT_REF)
  fenu_git_ref_changelog(fenu_changelog_text)
  set(fenu_changelog "debian/changelog at ${FENU_GIT_REF}")
  set(fenu_no_changelog "${FENU_GIT_REF} has no debian/changelog")
elseif(EXISTS "${FENU_TREE}/debian/changelog")
  file(READ "${FENU_TREE}/debian/changelog" fenu_changelog_text LIMIT 4096)
  set(fenu_changelog "${FENU_TREE}/debian/changelog")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${FENU_TREE}/debian/changelog")
else()
  set(fenu_no_changelog "${FENU_TREE} has no debian/changelog")
  # One made later is followed all the same.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${FENU_TREE}")
  if(IS_DIRECTORY "${FENU_TREE}/debian")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${FENU_TREE}/debian")
  endif()
endif()
set(fenu_changelog_version "")
set(fenu_changelog_source "")
if(DEFINED fenu_changelog_text)
  fenu_changelog_version(fenu_changelog_version fenu_changelog_source "${fenu_changelog_text}")
  if(fenu_changelog_version STREQUAL "")
    set(fenu_no_changelog "no version can be read from the first line of ${fenu_changelog}")
  endif()
endif()

# The version a tag reads as: the tag itself, or after a leading v or V, or
# after NAME- or NAME_ where NAME is the product's or the changelog's source
# package; empty when it reads as none.
set(fenu_tag_version "")
if(FENU_GIT_REF)
  fenu_git_ref_tag(fenu_tag)
  if(NOT fenu_tag STREQUAL "")
    set(fenu_version_pattern "^[0-9][A-Za-z0-9.+~-]*$")
    foreach(prefix "" v V "${FENU_NAME}-" "${FENU_NAME}_" "${fenu_changelog_source}-"
                   "${fenu_changelog_source}_")
      string(LENGTH "${prefix}" length)
      string(SUBSTRING "${fenu_tag}" 0 ${length} head)
      string(SUBSTRING "${fenu_tag}" ${length} -1 rest)
      if(head STREQUAL prefix AND rest MATCHES "${fenu_version_pattern}")
        set(fenu_tag_version "${rest}")
        break()
      endif()
    endforeach()
  endif()
endif()

if(NOT FENU_VERSION STREQUAL "")
  fenu_check_version_form("${FENU_VERSION}" FENU_VERSION)
  message(STATUS "FENU_VERSION: ${FENU_VERSION}, as given")
  if(NOT fenu_tag_version STREQUAL "" AND NOT fenu_tag_version STREQUAL FENU_VERSION)
    message(WARNING "FENU_VERSION is ${FENU_VERSION}, and the tag ${fenu_tag} names version "
                    "${fenu_tag_version}: the executables report ${FENU_VERSION}, as given.")
  endif()
  set(fenu_version_said "FENU_VERSION is ${FENU_VERSION}")
elseif(NOT fenu_tag_version STREQUAL "")
  set(FENU_VERSION "${fenu_tag_version}")
  message(STATUS "FENU_VERSION: ${FENU_VERSION}, the version the tag ${fenu_tag} names")
  set(fenu_version_said "the tag ${fenu_tag} names ${FENU_VERSION}")
elseif(NOT fenu_changelog_version STREQUAL "")
  fenu_check_version_form("${fenu_changelog_version}" "${fenu_changelog}")
  set(FENU_VERSION "${fenu_changelog_version}")
  message(STATUS "FENU_VERSION: ${FENU_VERSION}, the version ${fenu_changelog} names")
  set(fenu_version_said "")
elseif(FENU_GIT_REF)
  fenu_refuse(FENU_GIT_REF "FENU_GIT_REF: nothing names the version of ${FENU_GIT_REF}: it is "
              "not a tag that reads as a version (2.2.17, v2.2.17, ${FENU_NAME}-2.2.17), and "
              "${fenu_no_changelog}. Give the version with -DFENU_VERSION=...")
else()
  set(FENU_VERSION 2.2.16)
  set(fenu_version_said "")
  message(WARNING "Nothing names the version of what is carried: ${fenu_no_changelog}. The "
                  "executables report ${FENU_NAME} ${FENU_VERSION}; give the version with "
                  "-DFENU_VERSION=...")
endif()
# The changelog is read whatever gave the version: one that lags the tag
# (updated only after it, say) is worth a word, not a failure.
if(fenu_version_said AND NOT fenu_changelog_version STREQUAL ""
   AND NOT fenu_changelog_version STREQUAL FENU_VERSION)
  string(REPLACE "\r" "\\r" fenu_shown "${fenu_changelog_version}")
  message(WARNING "${fenu_changelog} names version ${fenu_shown}, and "
                  "${fenu_version_said}: the executables report ${FENU_VERSION}.")
endif()
