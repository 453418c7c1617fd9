# fenu_write_changed(FILE TEXT): FILE holds TEXT afterwards, written only
# where it held something else, so that its time moves exactly when what
# it records changed, and what depends on it runs again then. For the
# build's scripts (payload/stamp.cmake, release/source.cmake).
function(fenu_write_changed file text)
  set(old "")
  if(EXISTS "${file}")
    file(READ "${file}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${file}" "${text}")
  endif()
endfunction()
