# Refuses a payload the executable would refuse, or would not write as it
# is, with the executable's own message. Run by the build as
#   cmake -DCHECK=fenu-check-payload [-DRULES=--windows] -DPAYLOAD=... -DWHAT=... -P check.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${CHECK}" ${RULES} "${PAYLOAD}" RESULT_VARIABLE status ERROR_VARIABLE message)
if(NOT status EQUAL 0)
  string(STRIP "${message}" message)
  message(FATAL_ERROR "${WHAT}: ${message}\n(-DFENU_PAYLOAD_CHECK=OFF carries it anyway)")
endif()
