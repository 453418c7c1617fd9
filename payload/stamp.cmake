# Rewrites STAMP with what it records of FILE, only when that changed: its
# SHA-256, or with IDENTITY its identity as the system gives it (device,
# inode, size, modification and change times), for a file the build must
# not read. Run by the build on every build as
#   cmake -DFILE=... -DSTAMP=... [-DIDENTITY=ON] -P stamp.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "${FILE} does not exist (any more)")
endif()
if(IDENTITY)
  execute_process(COMMAND stat -L "--format=%d %i %s %.9Y %.9Z" -- "${FILE}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE state ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read what ${FILE} is: ${error}")
  endif()
else()
  file(SHA256 "${FILE}" state)
endif()
include("${CMAKE_CURRENT_LIST_DIR}/write_changed.cmake")
fenu_write_changed("${STAMP}" "${state}")
