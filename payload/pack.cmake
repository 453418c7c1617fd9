# Packs TREE into OUT with the fenu-pack tool PACK. Run by the build as
#   cmake -DPACK=... -DTREE=... -DOUT=... -DMTIME=... [-DCOMMENT=...] -P pack.cmake
#
# Without COMMENT, the comment is the SHA-1 of the tree packed uncompressed
# with a zero comment and time: it changes exactly when a member's name,
# mode or content does, whatever time the payload is stamped with. TREE is
# named in quotes everywhere, never passed through a list: any path serves.
cmake_minimum_required(VERSION 3.25)

if(COMMENT STREQUAL "")
  set(listing "${OUT}.content.tar")
  execute_process(COMMAND "${PACK}" --uncompressed --comment 0000000000000000000000000000000000000000
                          --mtime 0 "${TREE}" "${listing}"
                  RESULT_VARIABLE status ERROR_VARIABLE message)
  if(status EQUAL 0)
    file(SHA1 "${listing}" COMMENT)
    file(REMOVE "${listing}")
  endif()
endif()
if(COMMENT)
  execute_process(COMMAND "${PACK}" --comment "${COMMENT}" --mtime "${MTIME}" "${TREE}" "${OUT}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE message)
  # What the pack left out (every .git), a line each.
  string(REGEX REPLACE "\n$" "" said "${said}")
  if(NOT said STREQUAL "")
    string(REPLACE "\n" "\n  " said "${said}")
    message(STATUS "Packing ${TREE}: git tracks no .git, and their files are not the tree's:\n  ${said}")
  endif()
endif()
if(NOT status EQUAL 0)
  # The tool names every member it refuses, a line each.
  string(STRIP "${message}" message)
  string(REGEX REPLACE "(^|\n)fenu-pack: " "\\1  " message "${message}")
  message(FATAL_ERROR "cannot pack ${TREE}:\n${message}")
endif()
