# What Windows reads of the product's version and maker: the version
# resource's four numbers (FILEVERSION, PRODUCTVERSION) and the manifest's
# assemblyIdentity version, and the CompanyName and LegalCopyright strings.
# Included from the top-level build, so that a release with Windows
# executables refuses a version Windows cannot hold when it is configured,
# not when its Windows build runs.

set(FENU_COMPANY_NAME "" CACHE STRING
    "The Windows executables' CompanyName (empty: none)")
set(FENU_LEGAL_COPYRIGHT "" CACHE STRING
    "The Windows executables' LegalCopyright (empty: the copyright line of LICENSE)")

# Windows' numbers are the run of digits and dots FENU_VERSION starts with,
# each as a decimal integer (2.010.16 gives 2, 10, 16, 0), and 0 for those
# it lacks; what follows the run (-rc1, ~beta, +dfsg, or .x in 2.x) stays
# in the version's text, which the strings carry whole. Windows has four
# numbers of 16 bits: a version with more, or with a number past 65535, is
# refused, naming the setting, rather than cut or wrapped.
function(fenu_windows_version_numbers out)
  string(REGEX MATCH "^[0-9]+(\\.[0-9]+)*" run "${FENU_VERSION}")
  string(REPLACE "." ";" numbers "${run}")
  list(LENGTH numbers count)
  if(count GREATER 4)
    fenu_version_refuse("FENU_VERSION ${FENU_VERSION}: Windows' version information holds four "
                        "numbers, and ${run} is ${count}")
  endif()
  set(decimal "")
  foreach(number IN LISTS numbers)
    string(REGEX REPLACE "^0+([0-9])" "\\1" number "${number}")
    string(LENGTH "${number}" digits)
    if(digits GREATER 5 OR number GREATER 65535)
      fenu_version_refuse("FENU_VERSION ${FENU_VERSION}: Windows' version numbers end at 65535, "
                          "and ${number} is past that")
    endif()
    list(APPEND decimal ${number})
  endforeach()
  while(count LESS 4)
    list(APPEND decimal 0)
    math(EXPR count "${count} + 1")
  endwhile()
  set(${out} "${decimal}" PARENT_SCOPE)
endfunction()

# The copyright Windows shows: FENU_LEGAL_COPYRIGHT, or LICENSE's line.
function(fenu_windows_copyright out)
  set(copyright "${FENU_LEGAL_COPYRIGHT}")
  if(copyright STREQUAL "")
    file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" copyright REGEX "^Copyright " LIMIT_COUNT 1)
  endif()
  set(${out} "${copyright}" PARENT_SCOPE)
endfunction()

foreach(setting FENU_COMPANY_NAME FENU_LEGAL_COPYRIGHT)
  # They go into the resource script between double quotes.
  if("${${setting}}" MATCHES "[\"\\\\\n\r]")
    fenu_refuse(${setting} "${setting} may not hold a double quote, a backslash or a line break")
  endif()
endforeach()
