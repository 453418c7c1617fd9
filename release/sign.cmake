# Signs into OUT with the command given after "--", which writes OUT.new:
# the signed file is moved into place only once whole, and any failure
# leaves no OUT at all, neither a stale one beside what it no longer signs
# nor a half-written one. The command runs in a session of its own, with
# nothing to read: one that would ask for a passphrase fails at once
# instead of waiting at the terminal the build was started from, for ever.
# Run by the build as
#   cmake -DOUT=... "-DWHAT=FILE with KEY" -P sign.cmake -- COMMAND ARGS... (which writes OUT.new)
cmake_minimum_required(VERSION 3.25)
set(at 0)
while(at LESS CMAKE_ARGC AND NOT CMAKE_ARGV${at} STREQUAL "--")
  math(EXPR at "${at} + 1")
endwhile()
math(EXPR at "${at} + 1")
set(command "")
while(at LESS CMAKE_ARGC)
  # One argument, though it holds ";" (a PKCS#11 URI does).
  string(REPLACE ";" "\\;" argument "${CMAKE_ARGV${at}}")
  list(APPEND command "${argument}")
  math(EXPR at "${at} + 1")
endwhile()
file(REMOVE "${OUT}" "${OUT}.new")
execute_process(COMMAND setsid --wait ${command} INPUT_FILE /dev/null
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  file(REMOVE "${OUT}.new")
  string(STRIP "${output}\n${error}" error)
  message(FATAL_ERROR "cannot sign ${WHAT}: ${error}")
endif()
file(RENAME "${OUT}.new" "${OUT}")
