# Packs TREE into OUT with the fenu-pack tool PACK. Run by the build as
#   cmake -DPACK=... -DTREE=... -DOUT=... -DMTIME=... [-DCOMMENT=...] -P pack.cmake
#
# Without COMMENT, the comment is the SHA-1 of the tree packed uncompressed
# with a zero comment and time: it changes exactly when a member's name,
# mode or content does, whatever time the payload is stamped with.
cmake_minimum_required(VERSION 3.25)

function(run_pack)
  execute_process(COMMAND "${PACK}" ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE message)
  if(NOT status EQUAL 0)
    string(STRIP "${message}" message)
    message(FATAL_ERROR "cannot pack ${TREE}: ${message}")
  endif()
endfunction()

if(COMMENT STREQUAL "")
  set(listing "${OUT}.content.tar")
  run_pack(--uncompressed --comment 0000000000000000000000000000000000000000 --mtime 0
           "${TREE}" "${listing}")
  file(SHA1 "${listing}" COMMENT)
  file(REMOVE "${listing}")
endif()
run_pack(--comment "${COMMENT}" --mtime "${MTIME}" "${TREE}" "${OUT}")
